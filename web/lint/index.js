// typescript-eslint, resolved from this folder so that it finds TypeScript 6 here and not the
// app's TypeScript 7.
export { default } from "typescript-eslint";
