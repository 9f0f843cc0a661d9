// The C++ side's templates, headings, model path and speech models (printed by the program
// named on the command line) against the engine's own tables.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { test } from "node:test";

import { MODEL_FILE } from "../../engine/lib/agent.mjs";
import { SECTION_HINTS } from "../../engine/lib/prompt.mjs";
import { LAYOUTS } from "../../engine/lib/report.mjs";
import { TEMPLATES } from "../../engine/lib/request.mjs";
import { CHECKPOINT_FILES, DEFAULT_MODEL, MEMORY_BYTES } from "../../engine/speech/recognizer.mjs";

const cpp = JSON.parse(execFileSync(process.argv[2], { encoding: "utf8" }));
const names = cpp.templates.map((t) => t.name);

test("the templates are the ones the engine accepts and lays out, in the same order", () => {
  assert.deepStrictEqual(names, TEMPLATES);
  assert.deepStrictEqual(names, Object.keys(LAYOUTS));
});

test("each template's headings are the engine's, in the order its page shows them", () => {
  for (const { name, headings } of cpp.templates)
    assert.deepStrictEqual(headings, LAYOUTS[name]?.display, name);
});

test("the model is told what every heading asks for", () => {
  const headings = [...new Set(cpp.templates.flatMap((t) => t.headings))].sort();
  assert.deepStrictEqual(Object.keys(SECTION_HINTS).sort(), headings);
});

test("the model file is installed where the engine looks for it", () => {
  assert.equal(join(...cpp.modelFile.split("/")), MODEL_FILE);
  assert.equal(cpp.installedModelFile, cpp.modelFile);
});

test("the speech models are the recogniser's: the standard one its default, each with its memory", () => {
  const folders = cpp.speechModels.map((m) => m.folder);
  assert.equal(folders[0], DEFAULT_MODEL);
  assert.deepStrictEqual([...folders].sort(), Object.keys(MEMORY_BYTES).sort());
  for (const { folder, memoryBytes } of cpp.speechModels) assert.equal(memoryBytes, MEMORY_BYTES[folder], folder);
});

test("each speech model is installed as the files the recogniser converts", () => {
  for (const { folder, files } of cpp.speechModels)
    assert.deepStrictEqual(files.map((f) => f.split("/")).sort(), CHECKPOINT_FILES.map((f) => ["models", folder, f]).sort(), folder);
});
