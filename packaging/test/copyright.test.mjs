// The package's copyright file, written from a node_modules folder made here.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { copyright, packages } from "../copyright.mjs";

const top = mkdtempSync(join(tmpdir(), "norva-copyright-"));
after(() => rmSync(top, { recursive: true, force: true }));

function pkg(folder, meta, files = {}) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "package.json"), JSON.stringify(meta));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
}

function modules(name, make) {
  const folder = join(top, name, "node_modules");
  make(folder);
  const head = join(top, name, "head");
  writeFileSync(head, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n");
  return copyright(head, folder, "usr/lib/norva/node_modules");
}

// The paragraph of one package, from its Files line to the next blank line.
const paragraph = (text, name) => {
  const start = text.indexOf(`Files: usr/lib/norva/node_modules/${name}/*\n`);
  assert.ok(start >= 0, `no paragraph for ${name} in:\n${text}`);
  const end = text.indexOf("\n\n", start);
  return text.slice(start, end < 0 ? undefined : end);
};

test("every package is found: scoped, nested under another, not dot folders", () => {
  const folder = join(top, "found", "node_modules");
  pkg(join(folder, "ora"), { name: "ora", version: "9.4.1", license: "MIT" });
  pkg(join(folder, "ora", "node_modules", "string-width"), { name: "string-width", version: "7.1.0", license: "MIT" });
  pkg(join(folder, "@napi-rs", "whisper"), { name: "@napi-rs/whisper", version: "0.0.4", license: "MIT" });
  mkdirSync(join(folder, ".bin"), { recursive: true });
  mkdirSync(join(folder, "no-package-json"), { recursive: true });
  assert.deepEqual(
    packages(folder).map((p) => p.relative),
    ["@napi-rs/whisper", "ora", "ora/node_modules/string-width"],
  );
});

test("a package's own licence file is copied whole, its copyright lines named", () => {
  const text = modules("own", (folder) =>
    pkg(join(folder, "tar"), { name: "tar", version: "7.4.3", license: "ISC" }, {
      LICENSE: "The ISC License\n\nCopyright (c) Isaac Z. Schlueter and Contributors\n\nPermission to use…\n",
    }),
  );
  const tar = paragraph(text, "tar");
  assert.match(tar, /^Copyright: Copyright \(c\) Isaac Z\. Schlueter and Contributors$/m);
  assert.match(tar, /^License: ISC\n The ISC License\n \.\n Copyright \(c\) Isaac/m);
  assert.match(tar, /^ Permission to use…$/m);
});

test("a package that names MIT and ships no file gets the MIT text and its author", () => {
  const text = modules("mit", (folder) =>
    pkg(join(folder, "simple-git"), { name: "simple-git", version: "3.27.0", license: "MIT", author: "Steve King" }),
  );
  const git = paragraph(text, "simple-git");
  assert.match(git, /^Copyright: the authors of simple-git \(Steve King\)$/m);
  assert.match(git, /^ Permission is hereby granted, free of charge/m);
});

test("the full Apache 2.0 text a package ships is referred to in common-licenses, its copyright kept", () => {
  const apache = "                                 Apache License\n                           Version 2.0, January 2004\n" +
    "   TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION\n   1. Definitions.\n   Copyright 2019 ehmicky <ehmicky@gmail.com>\n";
  const text = modules("apache", (folder) =>
    pkg(join(folder, "human-signals"), { name: "human-signals", version: "2.1.0", license: "Apache-2.0" }, { LICENSE: apache }),
  );
  const signals = paragraph(text, "human-signals");
  assert.match(signals, /^Copyright: Copyright 2019 ehmicky <ehmicky@gmail\.com>$/m);
  assert.match(signals, /^License: Apache-2\.0\n On Debian systems the full text is in \/usr\/share\/common-licenses\/Apache-2\.0\.$/m);
  assert.doesNotMatch(signals, /TERMS AND CONDITIONS/);
});

test("SPDX expressions are written the way the copyright format spells them", () => {
  const text = modules("spdx", (folder) =>
    pkg(join(folder, "opencc-js"), { name: "opencc-js", version: "1.4.2", license: "(MIT AND Apache-2.0)" }, {
      LICENSE: "MIT and Apache\n",
    }),
  );
  assert.match(paragraph(text, "opencc-js"), /^License: MIT and Apache-2\.0$/m);
});

test("a licence with no text to give stops the build rather than ship without it", () => {
  assert.throws(
    () => modules("none", (folder) => pkg(join(folder, "odd"), { name: "odd", version: "1.0.0", license: "WTFPL" })),
    /odd: licence WTFPL with no text shipped/,
  );
});

test("packages only the build needs (the lock file's dev ones) are not named: they are not shipped", () => {
  const text = modules("dev", (folder) => {
    pkg(join(folder, "node-llama-cpp"), { name: "node-llama-cpp", version: "3.21.1", license: "MIT" });
    pkg(join(folder, "nodejs-whisper"), { name: "nodejs-whisper", version: "0.3.1", license: "MIT" });
    pkg(join(folder, "@nodelib", "fs.stat"), { name: "@nodelib/fs.stat", version: "2.0.5", license: "MIT" });
    pkg(join(folder, "execa", "node_modules", "onetime"), { name: "onetime", version: "5.1.2", license: "MIT" });
    pkg(join(folder, "execa"), { name: "execa", version: "5.1.1", license: "MIT" });
    writeFileSync(join(folder, "..", "package-lock.json"), JSON.stringify({
      packages: {
        "": {}, "node_modules/node-llama-cpp": {}, "node_modules/nodejs-whisper": { dev: true },
        "node_modules/@nodelib/fs.stat": { dev: true }, "node_modules/execa/node_modules/onetime": { dev: true },
        "node_modules/execa": {},
      },
    }));
  });
  paragraph(text, "node-llama-cpp");
  paragraph(text, "execa");
  for (const left of ["nodejs-whisper", "@nodelib/fs.stat", "execa/node_modules/onetime"])
    assert.ok(!text.includes(`node_modules/${left}/*`), `${left} is named`);
});
