// The two questions the panes ask before changing entries: the name (rename, new folder) and the
// confirmation of a delete.
import type { AppTheme } from "../shared/theme";
import DeleteConfirm from "./DeleteConfirm";
import NameDialog from "./NameDialog";
import type { FileOperations } from "./useFileOperations";

export default function FileDialogs({ ops, theme, small }: { ops: FileOperations; theme: AppTheme; small: boolean }) {
  const { nameDialog, deleteAsk } = ops;
  return (
    <>
      <NameDialog
        isOpen={nameDialog !== null}
        mode={nameDialog?.mode ?? "newfolder"}
        title={nameDialog?.mode === "rename" ? "Rename Item" : "New Folder"}
        buttonLabel={nameDialog?.mode === "rename" ? "Rename" : "Create"}
        initialValue={nameDialog?.mode === "rename" ? (nameDialog.file?.name ?? "") : ""}
        theme={theme}
        isSmallScreen={small}
        onClose={ops.closeNameDialog}
        onConfirm={(n) => void ops.confirmName(n.trim() ? n : "")}
      />
      <DeleteConfirm
        isOpen={deleteAsk !== null}
        count={deleteAsk?.count ?? 0}
        name={deleteAsk?.name}
        context={deleteAsk?.type === "remote" ? "Remote Server" : "Local Storage"}
        theme={theme}
        onClose={ops.closeDeleteAsk}
        onConfirm={() => deleteAsk && void ops.doDelete(deleteAsk.type)}
      />
    </>
  );
}
