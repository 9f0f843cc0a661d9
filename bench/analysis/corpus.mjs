// Brings the corpus days (one folder per author, one .txt per day) into days/: a day goes to
// the held-out third by a hash of its author and file name alone, so where a day goes never
// depends on what it says or on which other days exist, and a day that arrives later cannot
// move one that was split before. A held-out day that does not read is named, never quoted.
// Usage: node corpus.mjs FOLDER
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { parseDay } from "./days.mjs";

const DAYS = fileURLToPath(new URL("days", import.meta.url));
// A file still being written is left for the next run.
const SETTLED_MS = 60_000;

/** "held-out" for one name in three, "tune" for the others. */
export function setOf(name) {
  return createHash("sha256").update(name).digest().readUInt32BE(0) % 3 === 0 ? "held-out" : "tune";
}

function bringIn(folder) {
  const counts = { tune: 0, "held-out": 0 };
  for (const author of readdirSync(folder).sort()) {
    const from = join(folder, author);
    if (!statSync(from).isDirectory()) continue;
    for (const file of readdirSync(from).filter((f) => f.endsWith(".txt")).sort()) {
      const path = join(from, file);
      if (Date.now() - statSync(path).mtimeMs < SETTLED_MS) continue;
      const name = `${author}-${file}`;
      const set = setOf(name);
      const text = readFileSync(path, "utf8");
      try {
        parseDay(name.replace(/\.txt$/, ""), text);
      } catch (failure) {
        const where = set === "tune" ? failure.message : failure.message.split(":").slice(0, 2).join(":");
        console.error(`left out ${name}: ${where}`);
        continue;
      }
      writeFileSync(join(DAYS, set, name), text);
      counts[set]++;
    }
  }
  console.log(`corpus: ${counts.tune} days to tune, ${counts["held-out"]} held out`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) bringIn(process.argv[2]);
