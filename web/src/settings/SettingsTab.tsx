// The Settings screen. It receives every property the frame hands it; its subsystem fills it in.
import ScreenPanel from "../frame/ScreenPanel";
import type { AppTheme } from "../frame/theme";
import type { SettingsStore } from "../shared/store";
import { isMobilePlatform } from "../frame/connectivity";
import UpdateSection from "../frame/updates/UpdateSection";

export type SettingsTabProps = { theme: AppTheme } & Record<string, unknown>;

export default function SettingsTab(props: SettingsTabProps) {
  const interval = props.autoUpdateInterval;
  return (
    <>
      <ScreenPanel title="Settings" theme={props.theme} />
      {!isMobilePlatform() && (
        <section className="settings-app-info" style={{ padding: "0 1.5rem 1.5rem" }}>
          <UpdateSection
            theme={props.theme}
            autoUpdateInterval={typeof interval === "string" ? interval : "daily"}
            setAutoUpdateInterval={(v) => (props.setAutoUpdateInterval as ((v: string) => void) | undefined)?.(v)}
            store={(props.store as SettingsStore | null | undefined) ?? null}
          />
        </section>
      )}
    </>
  );
}
