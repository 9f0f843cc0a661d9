// Writes the features of every labelled line of a set of days, one JSON object a line
// ({ day, label, text, features }), as the engine computes them: what train.py learns from.
// Usage: node features.mjs [tune] > features.jsonl
import { featuresOf } from "../../engine/lib/kinds.mjs";
import { labelOf, readDays } from "./days.mjs";
import { collectLines } from "../../engine/lib/lines.mjs";

const [set = "tune"] = process.argv.slice(2);
const out = [];
for (const day of readDays(set)) {
  // The lines as the engine cuts them, each sentence of a labelled line with its label.
  for (const line of collectLines(day.records)) {
    const label = labelOf(day, line.text);
    if (label) out.push(JSON.stringify({ day: day.name, label, text: line.text, features: featuresOf(line.text) }));
  }
}
process.stdout.write(out.join("\n") + "\n");
