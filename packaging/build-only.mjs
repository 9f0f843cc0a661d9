// The npm packages only the build needs (the lock file's "dev" ones: the whisper.cpp sources the
// speech addon is built from, and what they bring), which the package leaves out.
//   node build-only.mjs <package-lock.json>   prints their paths under node_modules, one a line
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

/** The paths ("nodejs-whisper", "@nodelib/fs.stat", "a/node_modules/b") of the lock's dev packages. */
export function buildOnly(lockFile) {
  const { packages = {} } = JSON.parse(readFileSync(lockFile, "utf8"));
  return Object.entries(packages)
    .filter(([path, entry]) => path.startsWith("node_modules/") && entry.dev)
    .map(([path]) => path.slice("node_modules/".length))
    .sort();
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  for (const path of buildOnly(process.argv[2])) console.log(path);
}
