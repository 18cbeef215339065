// The other users of the service, loaded when a dialog that picks people opens.
import { useEffect, useState } from "react";
import type { Person } from "./chatText";
import { loadDirectory } from "./syncApi";

// null while loading; a failed load gives an empty directory.
export function useDirectory(self: string): Person[] | null {
  const [people, setPeople] = useState<Person[] | null>(null);
  useEffect(() => {
    let live = true;
    loadDirectory(self).then(
      (list) => live && setPeople(list),
      (e) => {
        console.error("Failed to load Sync directory:", e);
        if (live) setPeople([]);
      },
    );
    return () => {
      live = false;
    };
  }, [self]);
  return people;
}
