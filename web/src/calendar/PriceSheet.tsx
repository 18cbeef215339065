// The Price Sheet: the service catalogue, searchable and filtered by category.
import { useMemo, useState } from "react";
import CalendarSheet from "./CalendarSheet";
import type { CalendarTheme } from "./calendarTheme";
import { priceCategories, priceList, type PriceCategory, type PriceRow } from "../shared/priceList";
import { filterPriceList } from "./priceSheet";

export interface PriceSheetFilter {
  chip: PriceCategory;
  search: string;
}

// Kept by the Calendar tab, so the filter outlives one opening of the sheet.
export function usePriceSheetFilter() {
  return useState<PriceSheetFilter>({ chip: "All", search: "" });
}

interface Props {
  theme: CalendarTheme;
  isMobile: boolean;
  visible: boolean;
  onClose: () => void;
  filter: PriceSheetFilter;
  onFilterChange: (f: PriceSheetFilter) => void;
}

export default function PriceSheet({ theme, isMobile, visible, onClose, filter, onFilterChange }: Props) {
  const [focused, setFocused] = useState(false);
  const groups = useMemo(() => filterPriceList(priceList, filter.chip, filter.search), [filter.chip, filter.search]);

  return (
    <CalendarSheet
      theme={theme} isMobile={isMobile} visible={visible} onClose={onClose} title="Price Sheet" className="price-sheet"
      desktop={{ width: 850, height: "85vh" }} phone={{ height: "90vh" }} dragCloseAt={80}
    >
      <div style={{ padding: "12px 16px 8px", flexShrink: 0 }}>
        <div
          style={{
            display: "flex", alignItems: "center", gap: 8, background: theme.inputBg, borderRadius: theme.radiusSm, padding: "0 10px",
            border: `1px solid ${focused ? theme.accent : theme.inputBorder}`, transition: "border-color 0.15s",
          }}
        >
          <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke={theme.tabInactive} strokeWidth="2.2" strokeLinecap="round" aria-hidden="true">
            <circle cx="11" cy="11" r="7" />
            <path d="M20 20l-4-4" />
          </svg>
          <input
            type="text"
            className="price-sheet-search"
            value={filter.search}
            placeholder="Search services, prices, sqft..."
            onChange={(e) => onFilterChange({ ...filter, search: e.target.value })}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            style={{ flex: 1, minWidth: 0, border: "none", outline: "none", background: "transparent", color: theme.text, padding: "9px 0", fontSize: "0.95rem" }}
          />
          {filter.search !== "" && (
            <button
              type="button" aria-label="Clear search" onClick={() => onFilterChange({ ...filter, search: "" })}
              style={{ border: "none", background: "transparent", color: theme.tabInactive, padding: "2px 4px", fontSize: "1rem" }}
            >
              ×
            </button>
          )}
        </div>
        <div className="price-sheet-chips" style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 10 }}>
          {priceCategories.map((c) => {
            const on = c === filter.chip;
            return (
              <button
                key={c} type="button" aria-pressed={on} onClick={() => onFilterChange({ ...filter, chip: c })}
                style={{
                  borderRadius: 999, padding: "5px 12px", fontSize: "0.8rem", fontWeight: 600,
                  background: on ? theme.accent : theme.btnBg, color: on ? "#ffffff" : theme.text,
                  border: `1px solid ${on ? theme.accent : theme.borderColor}`,
                }}
              >
                {c}
              </button>
            );
          })}
        </div>
      </div>
      <div className="price-sheet-list" tabIndex={0} role="region" aria-label="Services" style={{ flex: 1, overflowY: "auto", padding: "4px 16px 16px" }}>
        {groups.length === 0 && (
          <p style={{ textAlign: "center", color: theme.tabInactive, marginTop: 40 }}>No matching services found.</p>
        )}
        {groups.map((g) => (
          <section key={g.subCategory} style={{ marginTop: 14 }}>
            <h4 style={{ margin: "0 0 8px", color: theme.accent, fontSize: "0.75rem", letterSpacing: "0.06em", textTransform: "uppercase" }}>
              {g.subCategory}
            </h4>
            <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
              {g.rows.map((r) => <PriceCard key={r.name} row={r} theme={theme} isMobile={isMobile} />)}
            </div>
          </section>
        ))}
      </div>
    </CalendarSheet>
  );
}

function PriceCard({ row, theme, isMobile }: { row: PriceRow; theme: CalendarTheme; isMobile: boolean }) {
  return (
    <div
      className="price-row"
      style={{ background: theme.cardBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusMd, padding: "10px 12px" }}
    >
      <div style={{ display: "flex", alignItems: "baseline", gap: 12 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <span style={{ fontWeight: "bold" }}>{row.name}</span>
          {row.details && (
            <span style={{ fontStyle: "italic", color: theme.tabInactive, fontSize: "0.85rem" }}>{" — " + row.details}</span>
          )}
        </div>
        {row.price && <span style={{ color: theme.calPriceText, fontWeight: "bold", whiteSpace: "nowrap" }}>{row.price}</span>}
      </div>
      {row.tiers && (
        <div style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 8 }}>
          {row.tiers.map((t) => (
            <div
              key={t.label}
              style={{
                background: theme.footerBg, border: `1px solid ${theme.borderColor}`, borderRadius: theme.radiusSm, padding: "4px 10px",
                textAlign: "center", boxSizing: "border-box", ...(isMobile ? { flex: "0 0 calc((100% - 12px) / 3)" } : { minWidth: 76 }),
              }}
            >
              <div style={{ fontSize: "0.68rem", color: theme.tabInactive }}>{t.label}</div>
              <div style={{ fontWeight: "bold", color: theme.calPriceText }}>{t.price}</div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
