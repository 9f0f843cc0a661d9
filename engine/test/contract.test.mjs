// The engine as the application runs it: a child process, a request in, one page out.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { requestFor } from "./support/day.mjs";

const ENGINE = fileURLToPath(new URL("../native-agent.mjs", import.meta.url));
const root = mkdtempSync(join(tmpdir(), "norva-engine-"));
after(() => rmSync(root, { recursive: true, force: true }));

function run(input) {
  const result = spawnSync(process.execPath, [ENGINE, root], {
    input,
    cwd: root,
    env: { HOME: root, TMPDIR: root, NODE_NO_WARNINGS: "1", PATH: "/usr/bin:/bin", DSH_TELEMETRY_DISABLED: "1" },
    maxBuffer: 64 * 1024 * 1024,
  });
  return { status: result.status, stdout: result.stdout.toString("utf8"), stderr: result.stderr.toString("utf8") };
}

test("a report request gives one page object and exit 0", () => {
  const { status, stdout } = run(JSON.stringify(requestFor({ template: "每日回顾" })));
  assert.equal(status, 0);
  const page = JSON.parse(stdout); // throws if anything but one JSON value was written
  assert.equal(typeof page, "object");
  assert.ok(page.groups.length > 0);
  assert.equal(stdout, JSON.stringify(page));
});

test("a question gives a summary and quotes", () => {
  const { status, stdout } = run(JSON.stringify(requestFor({ question: "谁负责对账脚本？" })));
  assert.equal(status, 0);
  const page = JSON.parse(stdout);
  assert.match(page.summary, /找到/);
  assert.ok(page.items.length > 0);
});

const bad = [
  ["not JSON", "今天开会了", /JSON/],
  ["nothing at all", "", /JSON/],
  ["cut short", JSON.stringify(requestFor({ template: "每日回顾" })).slice(0, 500), /JSON/],
  ["no action", JSON.stringify({ template: "每日回顾", records: [] }), /分析方式/],
  ["neither template nor question", JSON.stringify({ action: "quick", records: [] }), /既没有问题也没有日报模板/],
  ["a JSON string", "\"每日回顾\"", /格式不对/],
];

for (const [name, input, message] of bad) {
  test(`bad input (${name}) gives a Chinese error page, exit 0`, () => {
    const { status, stdout } = run(input);
    assert.equal(status, 0);
    const page = JSON.parse(stdout);
    assert.deepEqual(Object.keys(page), ["error"]);
    assert.match(page.error, message);
    assert.match(page.error, /\p{Script=Han}/u);
    assert.doesNotMatch(stdout, /at .*\.mjs|Error:/);
  });
}

test("a request of several megabytes is read whole", () => {
  const records = Array.from({ length: 8 }, (_, i) => ({
    id: `r${i}`,
    time: `${String(9 + i).padStart(2, "0")}:00`,
    segments: Array.from({ length: 6000 }, (_, j) => ({ start: j * 1.5, text: `第${j}句，我们讨论了项目的进度和接下来的安排。` })),
  }));
  const input = JSON.stringify({ action: "quick", question: "项目进度", records, allowRemote: false });
  assert.ok(Buffer.byteLength(input) > 4_000_000);
  const { status, stdout } = run(input);
  assert.equal(status, 0);
  assert.ok(JSON.parse(stdout).items.length > 0);
});

test("the engine leaves the storage root as it found it", () => {
  run(JSON.stringify(requestFor({ template: "沟通复盘" })));
  assert.deepEqual(readdirSync(root), []);
});

test("no engine module reaches for the network", () => {
  const sources = [ENGINE, ...readdirSync(fileURLToPath(new URL("../lib/", import.meta.url)))
    .map((name) => fileURLToPath(new URL(`../lib/${name}`, import.meta.url)))];
  for (const file of sources) {
    const text = readFileSync(file, "utf8");
    assert.doesNotMatch(text, /from "node:(net|http|https|http2|dgram|dns|tls)"|\bfetch\(|WebSocket/, file);
  }
});

// A model file that node-llama-cpp cannot load: the engine still answers, from excerpts.
const brokenModels = [
  ["random bytes", () => Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 251))],
  ["a GGUF header cut short", () => {
    const head = Buffer.alloc(24);
    head.write("GGUF", 0, "ascii");
    head.writeUInt32LE(3, 4);
    head.writeBigUInt64LE(291n, 8);
    head.writeBigUInt64LE(40n, 16);
    return head;
  }],
];
for (const [name, bytes] of brokenModels) {
  test(`a model file of ${name} gives the excerpt page marked as a fallback`, () => {
    const broken = mkdtempSync(join(tmpdir(), "norva-broken-"));
    try {
      mkdirSync(join(broken, "models"));
      writeFileSync(join(broken, "models", "Qwen3-0.6B-Q8_0.gguf"), bytes());
      const result = spawnSync(process.execPath, [ENGINE, broken], {
        input: JSON.stringify({ ...requestFor({ question: "谁负责对账脚本？" }), action: "smart" }),
        cwd: broken,
        env: { HOME: broken, TMPDIR: broken, NODE_NO_WARNINGS: "1", PATH: "/usr/bin:/bin", DSH_TELEMETRY_DISABLED: "1" },
      });
      assert.equal(result.status, 0);
      const page = JSON.parse(result.stdout.toString("utf8"));
      assert.equal(page.fallback, true);
      assert.equal(page.credit, undefined);
      assert.match(page.notice, /本机模型暂时不能使用/);
      assert.ok(page.items.length > 0);
    } finally {
      rmSync(broken, { recursive: true, force: true });
    }
  });
}
