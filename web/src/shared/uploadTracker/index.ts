// The upload tracker's surface for the Upload tab, the Calendar tab, the live socket and the
// upload session store.
export * from "./shootCounts";
export * from "./tracker";
