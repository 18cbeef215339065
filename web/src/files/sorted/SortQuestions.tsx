// The question Sort asks before a commit: media already in the shoot, counts that differ from the
// calendar's, or no notes.
import type { AppTheme } from "../../shared/theme";
import type { ExpectedCounts } from "../shared/shootNotes";
import { questionTexts, type SortQuestion } from "./sortChecks";
import { Confirm } from "../shared/SortDialogs";
import { countLine } from "./sortedStyles";

export interface SortQuestionsProps {
  theme: AppTheme;
  question: SortQuestion;
  mainCount: number;
  aerialCount: number;
  expected: ExpectedCounts;
  onAnswer(go: boolean): void;
}

export default function SortQuestions({ theme, question: dialog, mainCount, aerialCount, expected, onAnswer: answer }: SortQuestionsProps) {
  const countRow = (label: string, have: number, want: number | null) =>
    want === null ? null : (
      <div data-row={label} style={countLine(theme, have !== want)}>{label} {have} / {want}</div>
    );
  const texts = questionTexts(dialog);
  return (
    <Confirm theme={theme} onNo={() => answer(false)} onYes={() => answer(true)} title={texts.title} yes={texts.yes} no="No, Go Back">
      {dialog === "existing" && <p>This shoot already has sorted media inside it. Do you wish to continue and add these new files to it?</p>}
      {dialog === "mismatch" && (
        <>
          <p>The number of sorted images does not match the expected count for this shoot.</p>
          {countRow("Images:", mainCount, expected.images)}
          {countRow("Aerials:", aerialCount, expected.aerials)}
          <p>Are you sure you want to Sort anyway?</p>
        </>
      )}
      {dialog === "notes" && <p>Are you sure you want to Sort your media? You have not provided any Notes yet.</p>}
    </Confirm>
  );
}
