// How many threads the local model gets: half the cores, two on a small machine, never more than it has.
import assert from "node:assert/strict";
import { test } from "node:test";

import { modelThreads } from "../lib/model.mjs";

test("the model leaves half the cores to the window and everything else", () => {
  const cases = [[1, 1], [2, 2], [3, 2], [4, 2], [5, 2], [8, 4], [15, 7], [16, 8], [64, 32]];
  assert.deepEqual(cases.map(([cores]) => [cores, modelThreads(cores)]), cases);
});
