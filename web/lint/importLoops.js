// A loop of imports among the page's own modules, type-only imports counted: two modules that
// need each other, even for a type, are one module in two files, and what they share belongs in
// a module of its own. The linted file's imports are read from its syntax tree, every other
// module's from disk (TypeScript's own scan of a file's imports, type imports and re-exports
// included).
import { readFileSync, statSync } from "node:fs";
import path from "node:path";
import ts from "typescript";

const EXTENSIONS = [".ts", ".tsx", ".js"];
const parsed = new Map(); // file -> { mtimeMs, size, specs }

function isFile(p) {
  try {
    return statSync(p).isFile();
  } catch {
    return false;
  }
}

// A relative import as the resolver of eslint.config.js finds it; packages are never in a loop.
function resolveFrom(file, spec) {
  if (!spec.startsWith(".")) return null;
  const base = path.resolve(path.dirname(file), spec);
  const candidates = [base, ...EXTENSIONS.map((e) => base + e), ...EXTENSIONS.map((e) => path.join(base, "index" + e))];
  return candidates.find(isFile) ?? null;
}

function specsOnDisk(file) {
  let st;
  try {
    st = statSync(file);
  } catch {
    return [];
  }
  const hit = parsed.get(file);
  if (hit && hit.mtimeMs === st.mtimeMs && hit.size === st.size) return hit.specs;
  let text = "";
  try {
    text = readFileSync(file, "utf8");
  } catch {
    return [];
  }
  const specs = ts.preProcessFile(text, true, true).importedFiles.map((f) => f.fileName);
  parsed.set(file, { mtimeMs: st.mtimeMs, size: st.size, specs });
  return specs;
}

export default {
  meta: {
    type: "problem",
    docs: { description: "Modules of the page that import each other, directly or round a longer loop, type imports counted" },
    schema: [],
    messages: {
      loop: "These modules import each other ({{route}}); a type import counts too: move what they share into a module of its own.",
    },
  },
  create(context) {
    const self = context.physicalFilename;
    if (!path.isAbsolute(self)) return {};
    // Within one file's check each module is read once.
    const edges = new Map();
    const importsOf = (file) => {
      let out = edges.get(file);
      if (!out) {
        out = [...new Set(specsOnDisk(file).map((s) => resolveFrom(file, s)).filter(Boolean))];
        edges.set(file, out);
      }
      return out;
    };
    // The shortest way from `start` back to the linted file, or null.
    const routeBack = (start) => {
      const from = new Map([[start, null]]);
      for (let queue = [start]; queue.length > 0; ) {
        const next = [];
        for (const m of queue)
          for (const n of importsOf(m)) {
            if (n === self) {
              const route = [];
              for (let at = m; at !== null; at = from.get(at)) route.unshift(at);
              return route;
            }
            if (!from.has(n)) {
              from.set(n, m);
              next.push(n);
            }
          }
        queue = next;
      }
      return null;
    };
    const check = (node) => {
      const spec = node.source && node.source.value;
      if (typeof spec !== "string") return;
      const target = resolveFrom(self, spec);
      if (!target || target === self) return;
      const route = routeBack(target);
      if (!route) return;
      const shown = [self, ...route, self].map((f) => path.relative(path.dirname(self), f) || path.basename(f));
      context.report({ node, messageId: "loop", data: { route: shown.join(" -> ") } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};
