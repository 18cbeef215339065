// The Service Examples list. The pictures are stand-ins made at build time (sample content).
import { beforeAfterExamples, singleExamples } from "../shared/exampleImages";

export type ServiceExample =
  | { name: string; kind: "photo"; image: string }
  | { name: string; kind: "beforeAfter"; beforeImage: string; afterImage: string };

export const serviceExamples: ReadonlyArray<ServiceExample> = [
  ...singleExamples.map((e): ServiceExample => ({ name: e.title, kind: "photo", image: e.src })),
  ...beforeAfterExamples.map((e): ServiceExample => ({ name: e.title, kind: "beforeAfter", beforeImage: e.before, afterImage: e.after })),
];
