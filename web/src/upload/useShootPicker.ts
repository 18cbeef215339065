// Uploads no shoot has claimed: the banner's dismissal and the picker that gives them to one of
// the day's shoots.
import { useState, type MutableRefObject } from "react";
import { pickerDayOfPath } from "./shootPicker";
import { uploadTracker, type ShootPickerOption } from "./tracker";

export interface PickerState {
  options: ShootPickerOption[];
  loading: boolean;
}

export type ShootPicker = ReturnType<typeof useShootPicker>;

export function useShootPicker(localPath: string, mounted: MutableRefObject<boolean>) {
  const [picker, setPicker] = useState<PickerState | null>(null);
  const [bannerDismissed, setBannerDismissed] = useState(false);

  // A new upload starts a new count, and the banner may show again.
  const clearUnassigned = () => {
    uploadTracker().clearUnassignedUploads();
    setBannerDismissed(false);
  };

  // "These aren't a shoot"
  const dismissBanner = () => {
    setBannerDismissed(true);
    uploadTracker().clearUnassignedUploads();
  };

  const open = async () => {
    setPicker({ options: [], loading: true });
    let options: ShootPickerOption[] = [];
    try {
      options = await uploadTracker().fetchShootEventsOfDay(pickerDayOfPath(localPath));
    } catch {
      options = [];
    }
    if (mounted.current) setPicker((p) => (p ? { options, loading: false } : p));
  };

  const choose = (o: ShootPickerOption) => {
    if (uploadTracker().assignUnassignedUploads(o, localPath)) setBannerDismissed(true);
    setPicker(null);
  };

  return { picker, bannerDismissed, clearUnassigned, dismissBanner, open, choose, close: () => setPicker(null) };
}
