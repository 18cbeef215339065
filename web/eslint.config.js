// Lint for the UI. Its one purpose is the layering of src/:
//   shared/   what more than one feature uses; imports nothing else of src/
//   frame/    the root (with App.tsx and main.tsx): composes the features, may import them all
//   <tab>/    one folder per feature; imports its own folder and shared/ only
// Every other folder directly under src/ counts as a feature, so a new tab is covered as it lands.
import { readdirSync } from "node:fs";
import importPlugin from "eslint-plugin-import";
import tseslint from "lumenfold-lint";
import importLoops from "lumenfold-lint/importLoops.js";

const NOT_FEATURES = new Set(["frame", "shared", "test", "assets", "styles"]);
export const featureFolders = readdirSync(new URL("./src/", import.meta.url), { withFileTypes: true })
  .filter((d) => d.isDirectory() && !NOT_FEATURES.has(d.name))
  .map((d) => d.name)
  .sort();

const zones = [
  ...featureFolders.map((f) => ({
    target: `./src/${f}`,
    from: "./src",
    // test/ holds the helpers of the unit tests
    except: [`./${f}`, "./shared", "./test", "./assets"],
    message: `A feature imports only its own folder and src/shared/; move what "${f}" needs into src/shared/, or let the frame hand it over.`,
  })),
  {
    target: "./src/shared",
    from: "./src",
    except: ["./shared", "./test", "./assets"],
    message: "src/shared/ imports nothing outside itself.",
  },
];

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "lint/node_modules/", "public/"] },
  {
    files: ["**/*.{ts,tsx,js}"],
    extends: [tseslint.configs.base],
    plugins: { import: importPlugin, lumenfold: { rules: { "import-loop": importLoops } } },
    settings: {
      "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } },
      // the loop rule follows only modules of the endings it is told
      "import/extensions": [".ts", ".tsx", ".js"],
    },
    rules: {
      "import/no-restricted-paths": ["error", { zones }],
      // a relative import the resolver cannot follow would slip past the rule above
      "import/no-unresolved": ["error", { ignore: ["^[^.]", "\\.(jpe?g|png|svg|css)$"] }],
      // two modules that import each other, directly or round a longer loop, are one module; unlike
      // import/no-cycle, a type-only import counts
      "lumenfold/import-loop": "error",
    },
  },
);
