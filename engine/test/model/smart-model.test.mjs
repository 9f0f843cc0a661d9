// The smart path for real: the engine process with a small converted model (SmolLM2-135M,
// standing in for the release model) under its storage root, one report and one question.
// Skipped, with the reason, when the model cannot be downloaded.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { idlestCores } from "../../../bench/cores.mjs";
import { MODEL_FILE } from "../../lib/agent.mjs";
import { LAYOUTS } from "../../lib/report.mjs";
import { meetingDay, requestFor } from "../support/day.mjs";
import { TEST_MODEL_REPO, testModel } from "../support/test-model.mjs";

const ENGINE = fileURLToPath(new URL("../../native-agent.mjs", import.meta.url));
// A short day: the morning meeting and the technical review.
const day = meetingDay().filter((_, i) => i === 0 || i === 2);
const root = mkdtempSync(join(tmpdir(), "norva-model-"));
after(() => rmSync(root, { recursive: true, force: true }));

let unavailable;
before(async () => {
  try {
    const file = await testModel();
    mkdirSync(join(root, "models"));
    symlinkSync(file, join(root, MODEL_FILE));
  } catch (error) {
    unavailable = `${TEST_MODEL_REPO} could not be downloaded (${error.message}); the real model path was not run`;
  }
});

// The engine takes every core it is given; on a busy test machine that many threads wait on
// each other, so the engine gets two, as on the small machines it must serve: the two that
// were idlest just before, since fixed ones may be the ones other work holds.
const pinned = availableParallelism() > 2 && spawnSync("taskset", ["-c", "0,1", "true"]).status === 0;
const command = () =>
  pinned ? ["taskset", ["-c", idlestCores(2, 0.5), process.execPath, ENGINE, root]] : [process.execPath, [ENGINE, root]];

function run(request) {
  const result = spawnSync(...command(), {
    input: JSON.stringify(request),
    cwd: root,
    env: { HOME: root, TMPDIR: root, NODE_NO_WARNINGS: "1", PATH: "/usr/bin:/bin", DSH_TELEMETRY_DISABLED: "1" },
    maxBuffer: 16 * 1024 * 1024,
  });
  assert.equal(result.status, 0, result.stderr.toString());
  const stdout = result.stdout.toString("utf8");
  const page = JSON.parse(stdout); // nothing but the page on stdout
  assert.equal(stdout, JSON.stringify(page));
  return { page, stderr: result.stderr.toString("utf8") };
}

// A report reads the model's probabilities and writes nothing; an answer is written.
function assertModelPage(page, stderr, { writes }) {
  assert.equal(page.fallback, false, `fell back: ${page.notice} ${stderr}`);
  assert.deepEqual(page.credit, { remaining: 0, limit: 0, remote: false });
  assert.ok(Number.isInteger(page.inputTokens) && page.inputTokens > 100, `inputTokens ${page.inputTokens}`);
  assert.ok(Number.isInteger(page.outputTokens) && (writes ? page.outputTokens > 0 : page.outputTokens === 0),
    `outputTokens ${page.outputTokens}`);
  assert.equal(page.error, undefined);
}

function assertRealQuote(quote) {
  assert.deepEqual(Object.keys(quote), ["id", "start", "text"]);
  const record = day.find((r) => r.id === quote.id);
  assert.ok(record?.segments.some((s) => s.start === quote.start && s.text === quote.text), JSON.stringify(quote));
}

test("a smart report through the model quotes only real lines under the template's headings", (t) => {
  if (unavailable) return t.skip(unavailable);
  const { page, stderr } = run({ ...requestFor({ template: "承诺与待办" }, day), action: "smart" });
  assertModelPage(page, stderr, { writes: false });
  assert.match(stderr, /\[smart\] kinds of \d+ lines/);
  assert.ok(page.groups.length > 0);
  const display = LAYOUTS["承诺与待办"].display;
  assert.deepEqual(page.groups.map((g) => g.heading), display.filter((h) => page.groups.some((g) => g.heading === h)));
  const seen = new Set();
  for (const group of page.groups) {
    assert.ok(group.items.length > 0);
    for (const quote of group.items) {
      assertRealQuote(quote);
      assert.ok(!seen.has(`${quote.id}@${quote.start}`), "quoted twice");
      seen.add(`${quote.id}@${quote.start}`);
    }
  }
  assert.equal(typeof page.notice, "string");
});

test("a smart question through the model answers with real lines", (t) => {
  if (unavailable) return t.skip(unavailable);
  const { page, stderr } = run({ ...requestFor({ question: "谁负责对账脚本？" }, day), action: "smart" });
  assertModelPage(page, stderr, { writes: true });
  assert.equal(typeof page.summary, "string");
  assert.ok(page.summary.length > 0);
  assert.ok(page.items.length > 0);
  for (const quote of page.items) assertRealQuote(quote);
});

test("the model run leaves nothing in the storage root", (t) => {
  if (unavailable) return t.skip(unavailable);
  assert.deepEqual(readdirSync(root), ["models"]);
  assert.deepEqual(readdirSync(join(root, "models")), ["Qwen3-0.6B-Q8_0.gguf"]);
});
