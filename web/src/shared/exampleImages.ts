// The example photographs of the Service Examples screen, by role.
import floorPlan2d from "../assets/examples/2d-floor-plan-example.jpg";
import floorPlan3d from "../assets/examples/3d-floor-plan-example.jpg";
import twilight from "../assets/examples/twilight-example.jpg";
import colorPop from "../assets/examples/colorpop-example.jpg";
import aerialGrassBefore from "../assets/examples/aerial-green-grass-before.jpg";
import aerialGrassAfter from "../assets/examples/aerial-green-grass-after.jpg";
import grassBefore from "../assets/examples/green-grass-before.jpg";
import grassAfter from "../assets/examples/green-grass-after.jpg";
import skiesBefore from "../assets/examples/blue-skies-before.jpg";
import skiesAfter from "../assets/examples/blue-skies-after.jpg";
import digitalTwilightBefore from "../assets/examples/digital-twilight-before.jpg";
import digitalTwilightAfter from "../assets/examples/digital-twilight-after.jpg";
import stagingBefore from "../assets/examples/virtual-staging-before.jpg";
import stagingAfter from "../assets/examples/virtual-staging-after.jpg";

export const singleExamples: ReadonlyArray<{ title: string; src: string }> = [
  { title: "2D Floor Plan", src: floorPlan2d },
  { title: "3D Floor Plan", src: floorPlan3d },
  { title: "Twilight", src: twilight },
  { title: "ColorPop", src: colorPop },
];

export const beforeAfterExamples: ReadonlyArray<{ title: string; before: string; after: string }> = [
  { title: "Aerial Green Grass", before: aerialGrassBefore, after: aerialGrassAfter },
  { title: "Green Grass", before: grassBefore, after: grassAfter },
  { title: "Blue Skies", before: skiesBefore, after: skiesAfter },
  { title: "Digital Twilight", before: digitalTwilightBefore, after: digitalTwilightAfter },
  { title: "Virtual Staging", before: stagingBefore, after: stagingAfter },
];
