// A still picture of the Calendar tab's screens in a given theme, for the designer. Sample content,
// nothing on it responds.
import type { CSSProperties, ReactNode } from "react";
import { calendarCssVars, type CalendarTheme } from "./calendarTheme";

// The tab's own custom properties, so styles that read them show this theme; the date picker's
// glyph is not in the picture.
function previewCssVars(theme: CalendarTheme): Record<string, string> {
  const { "--calendar-invert": _invert, ...vars } = calendarCssVars(theme);
  return vars;
}

export type PreviewScene = "schedule" | "details" | "notes" | "prices" | "menu";

export const PREVIEW_SCENES: ReadonlyArray<[PreviewScene, string]> = [
  ["schedule", "Schedule"],
  ["details", "Shoot details"],
  ["notes", "Edit notes"],
  ["prices", "Price sheet"],
  ["menu", "Side menu"],
];

const TAG_TOKEN: Record<string, string> = {
  Photos: "calTagPhotos", Aerials: "calTagAerials", Video: "calTagVideo", "Floor Plan": "calTagFloorPlan", Matterport: "calTagMatterport",
  Zillow: "calTagZillow", Measurement: "calTagMeasurement", Twilight: "calTagTwilight",
};

function Tags({ t, tags }: { t: CalendarTheme; tags: string[] }) {
  return (
    <div style={{ display: "flex", gap: 4, flexWrap: "wrap" }}>
      {tags.map((tag) => (
        <span key={tag} style={{ background: t[TAG_TOKEN[tag]], color: t.calTagText, fontSize: 10, fontWeight: 700, padding: "2px 7px", borderRadius: 10 }}>{tag}</span>
      ))}
    </div>
  );
}

const pill = (bg: string, color: string, extra: CSSProperties = {}): CSSProperties => ({
  background: bg, color, borderRadius: 6, padding: "5px 10px", fontSize: 11, fontWeight: 600, border: "none", whiteSpace: "nowrap", ...extra,
});

function Shoot(props: { t: CalendarTheme; time: string; title: string; place: string; tags: string[]; stripe: string; button?: [string, string]; dot: string; glow?: boolean }) {
  const t = props.t;
  return (
    <div style={{
      display: "flex", background: t.calEventBg, border: `1px solid ${t.calEventBorder}`, borderRadius: 8, overflow: "hidden",
      boxShadow: props.glow ? `0 0 0 2px ${t.calGlow}, 0 0 12px ${t.calGlow}` : undefined,
    }}
    >
      <div style={{ width: 5, background: props.stripe }} />
      <div style={{ flex: 1, padding: "8px 10px", display: "flex", flexDirection: "column", gap: 5, minWidth: 0 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
          <span style={pill(t.calEventTimeBg, t.calEventTimeText, { padding: "2px 7px", fontSize: 10 })}>{props.time}</span>
          <span style={{ width: 8, height: 8, borderRadius: "50%", background: props.dot }} />
          <span style={{ color: t.calSafetyInfoIcon, fontSize: 10, border: `1px solid ${t.calSafetyInfoIcon}`, borderRadius: "50%", width: 12, height: 12, display: "inline-flex", alignItems: "center", justifyContent: "center" }}>i</span>
        </div>
        <div style={{ color: t.calEventTitle, fontWeight: 700, fontSize: 12 }}>{props.title}</div>
        <div style={{ color: t.calEventLocation, fontSize: 11 }}>{props.place}</div>
        <Tags t={t} tags={props.tags} />
        {props.button && <span style={pill(props.button[1], t.calNotesBtnText, { alignSelf: "flex-start" })}>{props.button[0]}</span>}
      </div>
    </div>
  );
}

function Day(props: { t: CalendarTheme; today?: boolean; name: string; num: number; children: ReactNode }) {
  const t = props.t;
  return (
    <div style={{ background: t.calDayCardBg, border: `1px solid ${t.calDayCardBorder}`, borderRadius: 10, overflow: "hidden", minWidth: 0 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "7px 10px", background: props.today ? t.calTodayHeaderBg : t.calDayHeaderBg, color: props.today ? t.calTodayHeaderText : t.calDayHeaderText, fontWeight: 700, fontSize: 12 }}>
        <span style={{ background: props.today ? t.calTodayNumberBg : t.calDayNumberBg, borderRadius: 6, padding: "2px 7px" }}>{props.num}</span>
        {props.name}
      </div>
      <div style={{ background: t.calDayListBg, padding: 8, display: "flex", flexDirection: "column", gap: 8 }}>{props.children}</div>
    </div>
  );
}

function Schedule({ t }: { t: CalendarTheme }) {
  return (
    <div style={{ background: t.calPageBg, height: "100%", display: "flex", flexDirection: "column" }}>
      <div style={{ background: t.calHeaderBg, color: t.calHeaderText, borderBottom: `1px solid ${t.calHeaderBorder}`, padding: "10px 12px", display: "flex", flexDirection: "column", gap: 8 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span style={{ fontSize: 16 }}>☰</span>
          <strong style={{ fontSize: 15, flex: 1 }}>Weekly Schedule</strong>
          <span style={pill(t.accent, t.calSearchActiveText)}>⌕</span>
        </div>
        <div style={pill(t.calOfflineBannerBg, t.calOfflineBannerText, { textAlign: "center" })}>⚠️ Offline Mode: Bad Connection</div>
        <div style={{ display: "flex", gap: 6, alignItems: "center", flexWrap: "wrap" }}>
          <span style={pill(t.calDatePickerBg, t.calDatePickerText, { border: `1px solid ${t.calDatePickerBorder}`, fontWeight: 400 })}>08/04/2025 📅</span>
          <span style={{ display: "inline-flex", background: t.calNavPillBg, border: `1px solid ${t.calNavPillBorder}`, borderRadius: 6, fontSize: 11, overflow: "hidden" }}>
            <span style={{ padding: "4px 8px", borderRight: `1px solid ${t.calNavPillBorder}`, color: t.text }}>‹</span>
            <span style={{ padding: "4px 8px", color: t.calTodayBtnText, fontWeight: 700 }}>Today</span>
            <span style={{ padding: "4px 8px", borderLeft: `1px solid ${t.calNavPillBorder}`, color: t.text }}>›</span>
          </span>
          <span style={pill(t.calRefreshBtnBg, t.calRefreshBtnText, { border: `1px solid ${t.calRefreshBtnBorder}` })}>⟳ Refresh</span>
        </div>
        <div style={{ background: t.calSearchBg, border: `1px solid ${t.calSearchBorder}`, borderRadius: 6, padding: "5px 8px", fontSize: 11, color: t.calSearchText }}>
          <span style={{ color: t.calSearchPlaceholder }}>⌕ </span>Oak
        </div>
      </div>
      <div style={{ padding: 10, display: "flex", flexDirection: "column", gap: 10 }}>
        <Day t={t} today name="Monday, Aug 4" num={4}>
          <Shoot t={t} time="9:00am" title="1204 Oak Hollow Dr" place="Austin, TX 78704" tags={["Photos", "Aerials", "Floor Plan"]} stripe={t.calStripeMissing} button={["Do Notes", t.calNotesBtnBg]} dot={t.statusSafe} />
          <Shoot t={t} time="11:30am" title="88 Riverbend Ct" place="Round Rock, TX 78681" tags={["Photos", "Video", "Matterport"]} stripe={t.calStripePartial} button={["Missing Notes", t.calNotesBtnPartialBg]} dot={t.statusWarning} />
          <Shoot t={t} time="2:00pm" title="512 Cedar Ln" place="Pflugerville, TX 78660" tags={["Photos", "Twilight", "Zillow", "Measurement"]} stripe={t.calStripeDone} button={["Upload", t.calUploadBtnBg]} dot={t.calSafetyUnknown} glow />
        </Day>
        <Day t={t} name="Tuesday, Aug 5" num={5}>
          <Shoot t={t} time="10:00am" title="HOLD — 77 Mesa Vista" place="Cedar Park, TX 78613" tags={["Photos"]} stripe={t.calStripeHold} dot={t.calSafetyUnknown} />
        </Day>
        <Day t={t} name="Wednesday, Aug 6" num={6}>
          <div style={{ border: `1px dashed ${t.calEmptyBorder}`, color: t.calEmptyText, borderRadius: 8, padding: 12, textAlign: "center", fontSize: 12 }}>No shoots scheduled</div>
        </Day>
      </div>
    </div>
  );
}

function Sheet(props: { t: CalendarTheme; title: string; footer: ReactNode; children: ReactNode }) {
  const t = props.t;
  return (
    <div style={{ background: t.modalOverlay, height: "100%", display: "flex", alignItems: "center", justifyContent: "center", padding: 16, boxSizing: "border-box" }}>
      <div style={{ background: t.calModalBg, color: t.calModalText, borderRadius: 12, width: "100%", maxWidth: 520, overflow: "hidden", border: `1px solid ${t.borderColor}` }}>
        <div style={{ background: t.calModalHeaderBg, padding: "10px 14px", fontWeight: 700, fontSize: 14 }}>{props.title}</div>
        <div style={{ padding: 14, display: "flex", flexDirection: "column", gap: 10, fontSize: 12 }}>{props.children}</div>
        <div style={{ background: t.calModalHeaderBg, padding: "10px 14px", display: "flex", gap: 8, justifyContent: "flex-end", flexWrap: "wrap" }}>{props.footer}</div>
      </div>
    </div>
  );
}

function Details({ t }: { t: CalendarTheme }) {
  return (
    <Sheet
      t={t} title="1204 Oak Hollow Dr"
      footer={<>
        <span style={pill(t.calEditNotesBtnBg, "#ffffff")}>Edit Notes</span>
        <span style={pill(t.btnBg, t.text)}>Maps</span>
        <span style={pill(t.btnBg, t.text)}>Gallery</span>
        <span style={pill(t.btnBg, t.text)}>Close</span>
      </>}
    >
      <div style={{ color: t.tabInactive }}>Monday, Aug 4 · 9:00am – 10:30am</div>
      <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
        <span>📍 1204 Oak Hollow Dr, Austin, TX 78704</span>
        <span style={{ color: t.calCopySuccess, fontWeight: 700 }}>✓ Copied</span>
      </div>
      <Tags t={t} tags={["Photos", "Aerials", "Floor Plan"]} />
      <div style={{ background: t.inputBg, border: `1px solid ${t.inputBorder}`, borderRadius: 8, padding: 10 }}>
        <div style={{ fontWeight: 700, marginBottom: 4 }}>Photog Notes</div>
        <div style={{ color: t.tabInactive }}>Gate code 4411. Owner home until 9:15; start with the exterior.</div>
      </div>
    </Sheet>
  );
}

function Notes({ t }: { t: CalendarTheme }) {
  const field = (label: string, value: string) => (
    <div style={{ display: "flex", flexDirection: "column", gap: 3 }}>
      <span style={{ color: t.tabInactive, fontSize: 11 }}>{label}</span>
      <span style={{ background: t.inputBg, border: `1px solid ${t.inputBorder}`, borderRadius: 6, padding: "5px 8px" }}>{value}</span>
    </div>
  );
  return (
    <Sheet t={t} title="Edit Notes" footer={<><span style={pill(t.btnBg, t.text)}>Cancel</span><span style={pill(t.calSaveBtnBg, "#ffffff")}>Save</span></>}>
      <span style={pill(t.calAutoFillBtnBg, "#ffffff", { alignSelf: "flex-start" })}>Auto Fill</span>
      <strong>Shoot Details</strong>
      {field("Total raw files", "212")}
      {field("Completion time", "10:25 AM")}
      <strong>Review</strong>
      {field("Reviewed", "Yes")}
    </Sheet>
  );
}

function Prices({ t }: { t: CalendarTheme }) {
  const chip = (label: string, active: boolean) => (
    <span style={pill(active ? t.accent : t.btnBg, active ? "#ffffff" : t.text, { borderRadius: 14 })}>{label}</span>
  );
  const service = (name: string, tiers: [string, string][]) => (
    <div style={{ background: t.cardBg, border: `1px solid ${t.borderColor}`, borderRadius: 8, padding: 10, display: "flex", flexDirection: "column", gap: 6 }}>
      <strong>{name}</strong>
      <div style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
        {tiers.map(([label, price]) => (
          <span key={label} style={{ border: `1px solid ${t.borderColor}`, borderRadius: 6, padding: "3px 7px", fontSize: 11 }}>
            {label} <span style={{ color: t.calPriceText, fontWeight: 700 }}>{price}</span>
          </span>
        ))}
      </div>
    </div>
  );
  return (
    <Sheet t={t} title="Price Sheet" footer={<span style={pill(t.btnBg, t.text)}>Close</span>}>
      <span style={{ background: t.inputBg, border: `1px solid ${t.inputBorder}`, borderRadius: 6, padding: "6px 8px", color: t.tabInactive }}>Search services, prices, sqft...</span>
      <div style={{ display: "flex", gap: 6 }}>{chip("Common", false)}{chip("Photography", true)}{chip("Virtual/3D", false)}</div>
      <div style={{ color: t.tabInactive, fontWeight: 700, textTransform: "uppercase", fontSize: 11 }}>MLS Photos</div>
      {service("25 Images", [["0-1999 sqft", "$150"], ["2000-2999", "$175"], ["3000-3999", "$200"]])}
      {service("36 Images", [["0-1999 sqft", "$185"], ["2000-2999", "$210"], ["3000-3999", "$240"]])}
    </Sheet>
  );
}

function Menu({ t }: { t: CalendarTheme }) {
  const label = (text: string) => <div style={{ color: t.calMenuLabel, fontSize: 10, fontWeight: 700, letterSpacing: 0.5, textTransform: "uppercase", margin: "10px 0 4px" }}>{text}</div>;
  const item = (text: string, state?: "active" | "hover") => (
    <div style={{
      padding: "6px 10px", borderRadius: 6, fontSize: 12,
      background: state === "active" ? t.calMenuActiveBg : state === "hover" ? t.calMenuHoverBg : "transparent",
      color: state === "active" ? t.calMenuActiveText : t.calMenuText,
    }}
    >
      {text}
    </div>
  );
  return (
    <div style={{ background: t.modalOverlay, height: "100%", display: "flex" }}>
      <div style={{ background: t.calMenuBg, width: 230, padding: 12, boxSizing: "border-box", display: "flex", flexDirection: "column" }}>
        {label("Calendar View")}
        {item("Day")}
        {item("Week", "active")}
        {item("Month")}
        {label("Tools")}
        {item("Price Sheet", "hover")}
        {item("Trip Charge Map")}
        {item("E-Business Card")}
        {label("Shortcuts")}
        {item("Client Portal")}
        {item("Team Drive")}
        <div style={{ borderTop: `1px solid ${t.calMenuDivider}`, marginTop: 12, paddingTop: 6 }}>
          {label("Contact")}
          {item("Office: (512) 555-0142")}
        </div>
      </div>
    </div>
  );
}

export default function CalendarPreview({ theme, scene }: { theme: CalendarTheme; scene: PreviewScene }) {
  const body = scene === "details" ? <Details t={theme} /> : scene === "notes" ? <Notes t={theme} /> : scene === "prices" ? <Prices t={theme} /> : scene === "menu" ? <Menu t={theme} /> : <Schedule t={theme} />;
  return (
    <div
      className="calendar-preview" data-scene={scene} aria-hidden="true" inert
      style={{ ...previewCssVars(theme), pointerEvents: "none", userSelect: "none", fontFamily: "sans-serif", color: theme.text, height: "100%", overflow: "hidden", borderRadius: 10, border: `1px solid ${theme.borderColor}` }}
    >
      {body}
    </div>
  );
}
