// The three working folders (output, raw media, Trash) and the Folders screen's date range.
import { useEffect, useState } from "react";
import { readLocal, writeLocal } from "../../shared/localStore";
import { getToday } from "../../shared/week";
import { ensureDefaultFolders } from "../../shared/defaultFolders";

// The default folders fill only the folders still empty, so a stored folder always wins; each
// folder follows local storage whenever it is set.
export function useWorkingFolders() {
  const [baseOutputFolder, setBaseOutputFolder] = useState(() => readLocal("sorter_base_output") ?? "");
  const [rawMediaFolder, setRawMediaFolder] = useState(() => readLocal("sorter_raw_media") ?? "");
  const [trashFolder, setTrashFolder] = useState(() => readLocal("sorter_trash") ?? "");

  useEffect(() => {
    ensureDefaultFolders().then(
      (f) => {
        setBaseOutputFolder((cur) => cur || f.output);
        setRawMediaFolder((cur) => cur || f.media);
        setTrashFolder((cur) => cur || f.trash);
      },
      (e) => console.error("Failed to provision default folders:", e),
    );
  }, []);
  useEffect(() => {
    if (baseOutputFolder) writeLocal("sorter_base_output", baseOutputFolder);
    if (rawMediaFolder) writeLocal("sorter_raw_media", rawMediaFolder);
    if (trashFolder) writeLocal("sorter_trash", trashFolder);
  }, [baseOutputFolder, rawMediaFolder, trashFolder]);

  return { baseOutputFolder, setBaseOutputFolder, rawMediaFolder, setRawMediaFolder, trashFolder, setTrashFolder };
}

export function useFolderDates() {
  const [startDate, setStartDate] = useState(getToday);
  const [endDate, setEndDate] = useState(getToday);
  return { startDate, setStartDate, endDate, setEndDate };
}
