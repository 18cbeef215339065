// Desktop banners for the notification service's `desktop_notification` pushes. Title and body are
// plain text built from the message's fields; the desktop's notification service shows them.
import { invoke } from "../shared/bridge";
import { isMobilePlatform } from "../shared/connectivity";
import { hasNotificationPermission } from "../shared/notificationPermission";

type Push = Record<string, unknown>;

const text = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

function placeOf(m: Push): string {
  return typeof m.location === "string" && m.location !== "" ? m.location : text(m.title);
}

export function bannerText(m: Push): { title: string; body: string } {
  const title = text(m.title);
  const when = text(m.newTime);
  switch (m.action) {
    case "reminder":
      return { title: "⏰ Upcoming Shoot", body: `Starts in ${text(m.reminderMinutes)} minutes: ${title}` };
    case "rescheduled":
      return { title: "🔄 Shoot Rescheduled", body: `${title} moved to ${when}` };
    case "cancelled":
      return { title: "❌ Shoot Cancelled", body: `${title} was removed from your calendar` };
    case "shoot_removed":
      return { title: "🗑️ Hold Removed", body: `${title} has been removed` };
    case "missing_notes":
      return { title: "📝 Missing Shoot Notes", body: `Don't forget to submit your notes for: ${title}` };
    case "floor_plan_reminder":
      return { title: "📏 Floor Plan Reminder", body: `Don't forget to upload the floor plan for: ${placeOf(m)}` };
    case "matterport_reminder":
      return { title: "🏠 Matterport Reminder", body: `Don't forget to upload the Matterport for: ${placeOf(m)}` };
    case "media_upload_reminder":
      return {
        title: "📤 Upload Reminder",
        body: m.detail !== undefined && m.detail !== null && m.detail !== ""
          ? `${text(m.detail)} — ${placeOf(m)}`
          : `Don't forget to upload the media for: ${placeOf(m)}`,
      };
    case "new_shoot":
    case "new":
      return { title: "📸 New Shoot Added", body: `${title} scheduled for ${when}` };
    case "shoot_confirmed":
      return { title: "✅ Shoot Confirmed", body: `${title} is now confirmed for ${when}` };
    case "service_added":
      return { title: "➕ Service Added", body: `${text(m.serviceLabel)} added to ${title} — ${when}` };
    case "service_removed":
      return { title: "➖ Service Removed", body: `${text(m.serviceLabel)} removed from ${title} — ${when}` };
    default:
      return { title: "📅 Calendar Update", body: "Your schedule has changed." };
  }
}

export async function showDesktopBanner(m: Push, hasFocus: () => boolean = () => document.hasFocus()): Promise<void> {
  if (hasFocus()) {
    console.log("👀 App is actively focused. Skipping native banner for:", m.title);
    return;
  }
  try {
    if (!(await hasNotificationPermission(isMobilePlatform()))) return;
    const { title, body } = bannerText(m);
    await invoke("plugin:notification|notify", { title, body });
  } catch (e) {
    console.warn("Desktop banner failed:", e);
  }
}
