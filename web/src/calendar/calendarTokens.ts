// The calendar's colour tokens: what the designer lists and how each token's default is found.
import type { AppTheme } from "../shared/theme";

export type ThemeSoFar = Record<string, string>;
// A default sees the theme as built so far, the mode and the untouched base theme.
export type TokenRule = (theme: ThemeSoFar, darkMode: boolean, base: AppTheme) => string;

export interface CalendarTokenDef {
  key: string;
  label: string;
  hint?: string;
  base: TokenRule;
  seed?: string | { dark: string; light: string };
  alpha?: number;
}

export interface CalendarTokenGroup {
  id: string;
  label: string;
  hint: string;
  priority?: number;
  tokens: CalendarTokenDef[];
}

const fromBase = (key: keyof AppTheme): TokenRule => (_t, _d, base) => base[key];
const follows = (key: string): TokenRule => (t) => t[key];
const fixed = (dark: string, light = dark): TokenRule => (_t, d) => (d ? dark : light);

function tok(key: string, label: string, base: TokenRule, hint?: string, extra?: Partial<CalendarTokenDef>): CalendarTokenDef {
  return { key, label, base, ...(hint ? { hint } : {}), ...extra };
}

export const calendarTokenCatalog: ReadonlyArray<CalendarTokenGroup> = [
  {
    id: "core",
    label: "Basics",
    hint: "The handful of colors most of the tab is built from. Changing one of these moves everything that follows it, unless you've set that piece on its own further down.",
    priority: 0,
    tokens: [
      tok("calPageBg", "Page background", fromBase("cardBg"), "Behind the day cards. The top bar has its own color below."),
      tok("text", "Main text", fromBase("text")),
      tok("tabInactive", "Faded text", fromBase("tabInactive"), "Locations, hints, section labels."),
      tok("accent", "Accent", fromBase("accent"), "Today, buttons, highlights."),
      tok("borderColor", "Lines & borders", fromBase("borderColor")),
      tok("cardBg", "Card background", fromBase("cardBg")),
      tok("cardHover", "Card hover tint", fromBase("cardHover")),
      tok("footerBg", "Strip background", fromBase("footerBg"), "Day headers and modal bars."),
      tok("inputBg", "Text field background", fromBase("inputBg")),
      tok("inputBorder", "Text field border", fromBase("inputBorder")),
      tok("btnBg", "Plain button", fixed("#3e3e42", "#f0f0f0"), "Close, Cancel and similar buttons. Refresh has its own colors under Top bar & search."),
      tok("btnHover", "Plain button hover", fixed("#505055", "#e0e0e0")),
      tok("modalOverlay", "Dimmed backdrop", fromBase("modalOverlay"), "Behind pop-ups and the side menu.", { alpha: 0.7, seed: "#000000" }),
    ],
  },
  {
    id: "status",
    label: "Location safety",
    hint: "The safety indicator on a shoot card — the dot and the (i) button that opens the Location Safety Matrix.",
    priority: 0,
    tokens: [
      tok("statusSafe", "Green — standard", fromBase("statusSafe")),
      tok("statusWarning", "Yellow — transitional", fromBase("statusWarning")),
      tok("statusDanger", "Red — elevated risk", fromBase("statusDanger")),
      tok("calSafetyUnknown", "Grey — location unknown", follows("tabInactive"), "Also shown while a location is still being checked."),
      tok("calSafetyInfoIcon", "(i) info button", follows("tabInactive"), "Opens the Location Safety Matrix."),
    ],
  },
  {
    id: "nav",
    label: "Top bar & search",
    hint: "The title row, the date jumper, the prev/Today/next pill and the search box.",
    tokens: [
      tok("calHeaderBg", "Top bar background", fromBase("bg")),
      tok("calHeaderText", "Top bar text & icons", follows("text")),
      tok("calHeaderBorder", "Top bar bottom line", follows("borderColor")),
      tok("calDatePickerBg", "Date jumper background", follows("inputBg"), "The date field that jumps the schedule to a day."),
      tok("calDatePickerText", "Date jumper text", follows("text"), "The little calendar glyph follows this automatically."),
      tok("calDatePickerBorder", "Date jumper border", follows("inputBorder")),
      tok("calNavPillBg", "Prev / Today / Next pill", follows("cardBg")),
      tok("calNavPillBorder", "Pill border & dividers", follows("borderColor")),
      tok("calTodayBtnText", '"Today" label', follows("accent")),
      tok("calRefreshBtnBg", "Refresh button", follows("btnBg"), "The filled pill on desktop. On a phone the refresh icon sits unfilled on the top bar, so only the two colors below apply there."),
      tok("calRefreshBtnHover", "Refresh button hover", follows("btnHover"), "Only while the pointer is on it, so the preview stays showing the resting color."),
      tok("calRefreshBtnText", "Refresh button text & icon", follows("text")),
      tok("calRefreshBtnBorder", "Refresh button border", follows("borderColor")),
      tok("calSearchBg", "Search box background", follows("cardBg")),
      tok("calSearchBorder", "Search box border", follows("borderColor")),
      tok("calSearchText", "Search text", follows("text")),
      tok("calSearchPlaceholder", "Search icon & placeholder", follows("tabInactive")),
      tok("calSearchActiveText", "Search button icon (open)", fixed("#ffffff"), "The magnifier once the search box is showing — it sits on the accent fill."),
      tok("calOfflineBannerBg", "Offline banner", fixed("#e74c3c")),
      tok("calOfflineBannerText", "Offline banner text", fixed("#ffffff")),
      tok("calLoadingOverlay", "Loading veil", fixed("rgba(30, 30, 30, 0.7)", "rgba(255, 255, 255, 0.7)"),
        "Covers the grid while the schedule refreshes. Not shown in the preview — it would hide everything behind it.",
        { alpha: 0.7, seed: { dark: "#1e1e1e", light: "#ffffff" } }),
    ],
  },
  {
    id: "day",
    label: "Day cards",
    hint: "One card per day, its header strip, and the empty-day message.",
    tokens: [
      tok("calDayCardBg", "Day card background", follows("cardBg")),
      tok("calDayCardBorder", "Day card border", follows("borderColor")),
      tok("calDayHeaderBg", "Day header strip", follows("footerBg")),
      tok("calDayHeaderText", "Day header text", follows("text")),
      tok("calDayNumberBg", "Date badge", follows("cardBg")),
      tok("calTodayHeaderBg", "Today's header strip", follows("accent")),
      tok("calTodayHeaderText", "Today's header text", fixed("#ffffff")),
      tok("calTodayNumberBg", "Today's date badge", fixed("rgba(255,255,255,0.2)"), undefined, { alpha: 0.2, seed: "#ffffff" }),
      tok("calDayListBg", "Behind the shoot cards", follows("footerBg")),
      tok("calEmptyText", '"No shoots scheduled" text', follows("tabInactive")),
      tok("calEmptyBorder", '"No shoots scheduled" outline', follows("borderColor")),
    ],
  },
  {
    id: "event",
    label: "Shoot cards",
    hint: "Each appointment, its time pill, its colored status stripe, and the notes button.",
    tokens: [
      tok("calEventBg", "Shoot card background", follows("cardBg")),
      tok("calEventBorder", "Shoot card border", follows("borderColor")),
      tok("calEventTitle", "Address / title text", follows("text")),
      tok("calEventTimeBg", "Time pill background", follows("cardHover")),
      tok("calEventTimeText", "Time pill text", follows("text")),
      tok("calEventLocation", "Location line", follows("tabInactive")),
      tok("calStripeDone", "Stripe — notes done", follows("borderColor"), "The bar down the left edge of a card."),
      tok("calStripeMissing", "Stripe — notes to do", follows("accent")),
      tok("calStripePartial", "Stripe — notes incomplete", fixed("#d35400")),
      tok("calStripeHold", "Stripe — hold", fixed("#f1c40f")),
      tok("calNotesBtnBg", '"Do Notes" button', follows("accent")),
      tok("calNotesBtnPartialBg", '"Missing Notes" button', fixed("#d35400")),
      tok("calNotesBtnText", "Button text", fixed("#ffffff"), "Shared by the Do Notes, Missing Notes and Upload buttons."),
      tok("calUploadBtnBg", '"Upload" button', fixed("#2563eb"), "Shows when the notes are done but the shoot's media hasn't reached the server."),
      tok("calGlow", "New shoot glow", follows("accent"), "Pulses once around a card that just appeared."),
    ],
  },
  {
    id: "tags",
    label: "Service tags",
    hint: "The colored pills on a shoot card.",
    tokens: [
      tok("calTagPhotos", "Photos (and any other tag)", fixed("#27ae60")),
      tok("calTagAerials", "Aerials", fixed("#27ae60")),
      tok("calTagVideo", "Video", fixed("#e74c3c")),
      tok("calTagFloorPlan", "Floor Plan", fixed("#9b59b6")),
      tok("calTagMatterport", "Matterport", fixed("#f39c12")),
      tok("calTagZillow", "Zillow", fixed("#006aff")),
      tok("calTagMeasurement", "Measurement", fixed("#17a2b8")),
      tok("calTagTwilight", "Twilight", fixed("#34495e")),
      tok("calTagText", "Tag text", fixed("#ffffff")),
    ],
  },
  {
    id: "menu",
    label: "Side menu",
    hint: "The slide-out menu behind the ☰ button.",
    tokens: [
      tok("calMenuBg", "Menu background", fromBase("bg")),
      tok("calMenuText", "Menu item text", follows("text")),
      tok("calMenuLabel", "Section labels", follows("tabInactive")),
      tok("calMenuActiveBg", "Selected view", follows("accent")),
      tok("calMenuActiveText", "Selected view text", fixed("#ffffff")),
      tok("calMenuHoverBg", "Item hover", follows("cardBg")),
      tok("calMenuDivider", "Contact divider", follows("cardBg")),
    ],
  },
  {
    id: "modal",
    label: "Pop-ups & sheets",
    hint: "Shoot details, Edit Notes, Price Sheet, Service Examples and the safety legend.",
    tokens: [
      tok("calModalBg", "Sheet background", fromBase("bg")),
      tok("calModalText", "Sheet text", follows("text")),
      tok("calModalHeaderBg", "Sheet header & footer bar", follows("footerBg")),
      tok("calEditNotesBtnBg", '"Edit Notes" button', fixed("#3498db")),
      tok("calAutoFillBtnBg", '"Auto Fill" button', fixed("#3498db")),
      tok("calSaveBtnBg", '"Save" button', fixed("#4caf50")),
      tok("calCopySuccess", "Copied ✓ check", fixed("#4caf50")),
      tok("calPriceText", "Price Sheet figures", fixed("#27ae60"), "The dollar amounts in the Price Sheet."),
    ],
  },
];

export const calendarTokenKeys: ReadonlySet<string> = new Set(calendarTokenCatalog.flatMap((g) => g.tokens.map((t) => t.key)));

export function findCalendarToken(key: string): CalendarTokenDef | undefined {
  for (const g of calendarTokenCatalog) {
    const t = g.tokens.find((d) => d.key === key);
    if (t) return t;
  }
  return undefined;
}
