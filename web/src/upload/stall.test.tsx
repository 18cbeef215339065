import { describe, expect, it } from "vitest";
import { shownSpeed, WAITING_AFTER_MS, ZERO_AFTER_MS } from "./stall";

describe("the speed shown", () => {
  const MOVING = ["7.15 MB/s", "512 KB/s", "0 KB/s", "Starting..."];
  const STATUS = ["Reconnecting...", "⚠️ Retrying in 5s (Attempt 2)"];

  it("falls to 0 and then says it waits, counting the seconds since the last byte, for every rate text", () => {
    for (const speed of MOVING) {
      let was = speed;
      for (let quiet = 0; quiet <= 40_000; quiet += 250) {
        const shown = shownSpeed(speed, quiet);
        if (quiet < ZERO_AFTER_MS) expect(shown).toBe(speed);
        else if (quiet < WAITING_AFTER_MS) expect(shown).toBe("0 KB/s");
        else expect(shown).toBe(`Waiting for the server… ${Math.floor(quiet / 1000)} s`);
        // never back to a rate while no byte comes
        if (was.startsWith("Waiting")) expect(shown.startsWith("Waiting")).toBe(true);
        was = shown;
      }
    }
  });

  it("leaves the batch's own status texts as they are", () => {
    for (const speed of STATUS) for (const quiet of [0, ZERO_AFTER_MS, 60_000]) expect(shownSpeed(speed, quiet)).toBe(speed);
  });
});
