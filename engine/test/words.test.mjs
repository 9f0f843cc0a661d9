import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { jiebaDictionary, tagged, trimDictionary, WORDS_FILE } from "../lib/words.mjs";

test("words.txt is what `node lib/words.mjs` makes from the installed jieba dictionary", () => {
  // A jieba upgrade or a hand edit shows here: run `node lib/words.mjs` again.
  assert.equal(readFileSync(WORDS_FILE, "utf8"), trimDictionary(jiebaDictionary()));
});

test("the trimmed dictionary still tells the words a clause is built of", () => {
  const cases = [
    ["文案小林负责，周一给初稿", [["小林", "nr"], ["负责", "v"], ["周一", "t"]]],
    ["我下周一把报价单寄过去", [["我", "r"], ["下周", "t"], ["寄", "v"]]],
    ["合同明天上午发到您的邮箱", [["明天", "t"], ["上午", "t"], ["发到", "v"]]],
  ];
  for (const [text, expected] of cases) {
    const words = tagged(text).map((w) => [w.word, w.tag.slice(0, 1) === "v" ? "v" : w.tag]);
    for (const pair of expected) assert.ok(words.some((w) => w[0] === pair[0] && w[1] === pair[1]), `${text}: ${pair} in ${words}`);
  }
});
