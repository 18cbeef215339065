// What the schedule shows before a Google account is signed in, or after its session expired.
import type { CalendarTheme } from "./calendarTheme";

export default function SignedOutCard(p: { theme: CalendarTheme; sessionExpired?: boolean; authenticating?: boolean; onSignIn(): void }) {
  const { theme } = p;
  return (
    <div className="calendar-signed-out" style={{ margin: "40px auto", maxWidth: 420, textAlign: "center", background: theme.calDayCardBg, border: `1px solid ${theme.calDayCardBorder}`, borderRadius: theme.radiusLg, padding: 28 }}>
      <h3 style={{ margin: "0 0 8px" }}>{p.sessionExpired ? "Session Expired" : "Connect Your Calendar"}</h3>
      <p style={{ margin: "0 0 18px", color: theme.tabInactive, lineHeight: 1.45 }}>
        {p.sessionExpired
          ? "Your Google sign-in has expired. Please sign in again to continue viewing your calendar."
          : "Sign in with your Google Account to view and manage your schedule."}
      </p>
      <button type="button" disabled={p.authenticating} onClick={p.onSignIn}
        style={{ background: theme.accent, color: "#fff", border: "none", borderRadius: theme.radiusSm, padding: "10px 18px", fontWeight: 600, cursor: "pointer" }}>
        {p.authenticating ? "Authorizing..." : "Sign in with Google"}
      </button>
    </div>
  );
}
