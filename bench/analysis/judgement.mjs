// The local model's judgement of every line of the tune days, for fitting the rule that weighs
// it against the classifier's (combine.py writes engine/lib/judgement.json).
//   node judgement.mjs read tune FILE [cores]   the model's kind probabilities of each line, into
//                                               FILE (JSON, text → probabilities); lines already
//                                               in FILE are not read again
// The stand-in is granite-3.3-2b-instruct Q8_0 (the release Qwen3-0.6B cannot be had here).
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";

import { modelKinds } from "../../engine/lib/judgement.mjs";
import { collectLines } from "../../engine/lib/lines.mjs";
import { testModel } from "../../engine/test/support/test-model.mjs";
import { readDays } from "./days.mjs";

const [what, set, file, cores = "12-14"] = process.argv.slice(2);

async function read() {
  if (set !== "tune") throw new Error("the rule is fitted on the tune days only");
  spawnSync("taskset", ["-a", "-p", "-c", cores, String(process.pid)], { stdio: "ignore" });
  const { openModel } = await import("../../engine/lib/model.mjs");
  const model = await openModel(await testModel(undefined, "granite"), { threads: 3 });
  const out = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
  try {
    for (const day of readDays(set)) {
      const texts = [...new Set(collectLines(day.records).map((l) => l.text.trim()))].filter((t) => !out[t]);
      const { kinds } = await modelKinds(texts, model);
      texts.forEach((t, i) => (out[t] = kinds[i]));
      writeFileSync(file, JSON.stringify(out));
      console.log(`${day.name}: ${texts.length} lines`);
    }
  } finally {
    await model.close();
  }
}

if (what === "read") await read();
else console.error("usage: node judgement.mjs read tune FILE [cores]");
