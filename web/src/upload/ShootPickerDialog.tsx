// The question which of the day's shoots the unclaimed uploads were for.
import { useDialogFocus } from "../shared/dialogFocus";
import type { AppTheme } from "../shared/theme";
import { pickerOptionDetail, pickerOptionTitle } from "./shootPicker";
import type { ShootPickerOption } from "./tracker";
import type { PickerState } from "./useShootPicker";

export interface ShootPickerDialogProps {
  picker: PickerState;
  unassigned: number;
  theme: AppTheme;
  onChoose(option: ShootPickerOption): void;
  onClose(): void;
}

export default function ShootPickerDialog({ picker, unassigned, theme, onChoose, onClose }: ShootPickerDialogProps) {
  const dialog = useDialogFocus({ onClose });
  return (
    <div className="upload-dialog-backdrop" style={{ background: theme.modalOverlay }}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Pick shoot" className="upload-dialog" style={{ background: theme.cardBg, color: theme.text, borderRadius: theme.radiusMd, border: `1px solid ${theme.borderColor}` }}>
        {picker.loading ? (
          <p>Checking the calendar…</p>
        ) : (
          <>
            <h3>{`Which shoot were those ${unassigned} files for?`}</h3>
            <p style={{ color: theme.tabInactive }}>Used to track whether the shoot's media made it to the server.</p>
            {picker.options.length === 0 && <p>No shoots with an image count were found for this day.</p>}
            {picker.options.map((o) => (
              <button key={o.id} type="button" className="upload-picker-option" onClick={() => onChoose(o)}>
                <span>{pickerOptionTitle(o)}</span>
                <span style={{ color: theme.tabInactive }}>{pickerOptionDetail(o)}</span>
              </button>
            ))}
          </>
        )}
        <div className="upload-dialog-buttons">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
