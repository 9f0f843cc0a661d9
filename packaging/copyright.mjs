// Writes the package's copyright file (Debian's machine-readable format): Norva's own part,
// then one paragraph per npm package it bundles, with that package's licence text as the
// package ships it, so the file follows the lock file instead of being kept by hand.
//   node copyright.mjs <head> <node_modules> <install prefix of node_modules> > copyright
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";

import { buildOnly } from "./build-only.mjs";

// Texts for packages that name a licence but ship no file, or ship one of the Debian common
// licences whole; those are referred to where the system has them.
const COMMON = { "Apache-2.0": "/usr/share/common-licenses/Apache-2.0" };
const MIT = `Permission is hereby granted, free of charge, to any person obtaining a copy of this
software and associated documentation files (the "Software"), to deal in the Software
without restriction, including without limitation the rights to use, copy, modify, merge,
publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons
to whom the Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE
FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
DEALINGS IN THE SOFTWARE.`;

/** Every package folder under a node_modules folder, nested ones included, sorted by path. */
export function packages(folder, prefix = "") {
  const found = [];
  if (!existsSync(folder)) return found;
  for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    if (!entry.isDirectory() || entry.name.startsWith(".")) continue;
    const names = entry.name.startsWith("@")
      ? readdirSync(join(folder, entry.name)).sort().map((n) => `${entry.name}/${n}`)
      : [entry.name];
    for (const name of names) {
      const path = join(folder, name);
      if (!existsSync(join(path, "package.json"))) continue;
      found.push({ name, path, relative: `${prefix}${name}` });
      found.push(...packages(join(path, "node_modules"), `${prefix}${name}/node_modules/`));
    }
  }
  return found;
}

// A paragraph's continuation lines: one space in front, "." for an empty line.
const indent = (text) =>
  text
    .replace(/\r\n?/g, "\n")
    .replace(/\t/g, "    ")
    .trim()
    .split("\n")
    .map((line) => (line.trim() ? ` ${line.trimEnd()}` : " ."))
    .join("\n");

export function licenceOf(pkg) {
  const meta = JSON.parse(readFileSync(join(pkg.path, "package.json"), "utf8"));
  const spdx = (meta.license || (meta.licenses && meta.licenses.map((l) => l.type).join(" or ")) || "unknown")
    .replace(/[()]/g, "")
    .replace(/ OR /g, " or ")
    .replace(/ AND /g, " and ");
  const file = readdirSync(pkg.path).find((n) => /^(licen[cs]e|copying)(\.|$|-)/i.test(n));
  const text = file ? readFileSync(join(pkg.path, file), "utf8") : null;
  const holders = text
    ? [...new Set(text.split(/\r?\n/).filter((l) => /copyright\s+(\(c\)|©|\d{4})/i.test(l)).map((l) => l.trim()))]
    : [];
  const author = typeof meta.author === "string" ? meta.author : meta.author?.name;
  if (!holders.length) holders.push(author ? `the authors of ${meta.name} (${author})` : `the authors of ${meta.name}`);
  let body;
  // Debian wants the Apache licence named, not copied (lintian fails a file that holds it).
  const commonText = spdx === "Apache-2.0" && /Apache License\s+Version 2\.0/.test(text ?? "") && /TERMS AND CONDITIONS/.test(text);
  if (text && !commonText) body = text;
  else if (spdx === "MIT") body = MIT;
  else if (COMMON[spdx]) body = `On Debian systems the full text is in ${COMMON[spdx]}.`;
  else throw new Error(`${pkg.relative}: licence ${spdx} with no text shipped`);
  return { spdx, holders, body, version: meta.version };
}

/**
 * The copyright file: the text of `head` (Norva's own paragraphs), then one paragraph per
 * package under `modules`, named by its path under `installed`.
 */
export function copyright(head, modules, installed) {
  const out = [readFileSync(head, "utf8").trimEnd()];
  // The packages the build alone needs are not shipped, so not named.
  const lock = join(dirname(modules), "package-lock.json");
  const left = new Set(existsSync(lock) ? buildOnly(lock) : []);
  for (const pkg of packages(modules).filter((p) => !left.has(p.relative))) {
    const { spdx, holders, body, version } = licenceOf(pkg);
    out.push(
      [
        `Files: ${installed}/${pkg.relative}/*`,
        `Comment: npm package ${pkg.name} ${version}`,
        `Copyright: ${holders[0]}`,
        ...holders.slice(1).map((h) => ` ${h}`),
        `License: ${spdx}`,
        indent(body),
      ].join("\n"),
    );
  }
  return out.join("\n\n") + "\n";
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [head, modules, installed] = process.argv.slice(2);
  if (!installed) {
    console.error("usage: copyright.mjs <head> <node_modules> <installed node_modules>");
    process.exit(2);
  }
  process.stdout.write(copyright(head, modules, installed));
}
