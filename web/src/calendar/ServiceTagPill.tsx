// The coloured label of one service tag on a shoot card; its look is the stylesheet's
// .service-tag-pill, its colour the tag's own token.
import type { ReactNode } from "react";
import type { CalendarTheme } from "./calendarTheme";

type Icon = () => ReactNode;

const svg = (children: ReactNode) => (
  <svg width="11" height="11" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.4"
    strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    {children}
  </svg>
);

const camera: Icon = () => svg(<><path d="M4 8h3l2-3h6l2 3h3v11H4z" /><circle cx="12" cy="13" r="3.5" /></>);
const drone: Icon = () => svg(<><circle cx="5" cy="5" r="2.5" /><circle cx="19" cy="5" r="2.5" /><circle cx="5" cy="19" r="2.5" /><circle cx="19" cy="19" r="2.5" /><path d="M7 7l3 3M17 7l-3 3M7 17l3-3M17 17l-3-3" /><rect x="10" y="10" width="4" height="4" /></>);
const video: Icon = () => svg(<><rect x="3" y="6" width="13" height="12" rx="2" /><path d="M16 10l5-3v10l-5-3z" /></>);
const plan: Icon = () => svg(<><rect x="3" y="3" width="18" height="18" /><path d="M3 12h8M11 3v6M15 12v9M15 16h6" /></>);
const cube: Icon = () => svg(<><path d="M12 2l9 5v10l-9 5-9-5V7z" /><path d="M12 22V12M3 7l9 5 9-5" /></>);
const house: Icon = () => svg(<><path d="M3 11l9-8 9 8" /><path d="M5 10v10h14V10" /><path d="M10 20v-6h4v6" /></>);
const ruler: Icon = () => svg(<><path d="M3 17L17 3l4 4L7 21z" /><path d="M7 13l2 2M10 10l2 2M13 7l2 2" /></>);
const moon: Icon = () => svg(<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z" />);

const TAGS: Record<string, { token: string; icon: Icon }> = {
  Photos: { token: "calTagPhotos", icon: camera },
  Aerials: { token: "calTagAerials", icon: drone },
  Video: { token: "calTagVideo", icon: video },
  "Floor Plan": { token: "calTagFloorPlan", icon: plan },
  Matterport: { token: "calTagMatterport", icon: cube },
  Zillow: { token: "calTagZillow", icon: house },
  Measurement: { token: "calTagMeasurement", icon: ruler },
  Twilight: { token: "calTagTwilight", icon: moon },
};

export function serviceTagToken(tag: string): string {
  return (Object.prototype.hasOwnProperty.call(TAGS, tag) ? TAGS[tag] : TAGS.Photos).token;
}

export default function ServiceTagPill({ tag, theme }: { tag: string; theme: CalendarTheme }) {
  const { token, icon } = Object.prototype.hasOwnProperty.call(TAGS, tag) ? TAGS[tag] : TAGS.Photos;
  return (
    <span
      className="service-tag-pill"
      data-tag-token={token}
      style={{ background: theme[token] }}
    >
      {icon()} {tag}
    </span>
  );
}
