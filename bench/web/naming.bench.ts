// compactAddress over 10,000 varied locations (goal: under 100 ms for the lot).
// Run by hand from the repository: bench/web/run.sh
import { bench, describe } from "vitest";
import { compactAddress } from "../../web/src/shared/shootNaming";

const streets = ["N Central Expy Apt 204", "Oak Ridge Dr #12", "US Hwy 290 W", "FM 1960 Rd", "St James Pl", "County Road 120", "Maple Ave North", "Preston Rd Bldg A"];
const cities = ["Dallas, TX 75201", "Plano", "Austin, TX", "Houston", "Celina, TX 75009"];
const locations = Array.from({ length: 10_000 }, (_, i) => {
  const label = i % 17 === 0 ? "Vacant Land: " : "";
  return `${label}${100 + i} ${streets[i % streets.length]}, ${cities[i % cities.length]}`;
});

describe("compactAddress", () => {
  bench("10,000 locations", () => {
    for (const l of locations) compactAddress(l);
  }, { iterations: 50 });
});
