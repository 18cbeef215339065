// "Copied" shown beside a copy button for a moment after the text reached the clipboard.
import { useEffect, useRef, useState } from "react";
import { copyText } from "../../shared/clipboard";

export const COPIED_MS = 1800;

export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    copied,
    (text: string) => {
      void copyText(text).then(() => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      });
    },
  ];
}
