import assert from "node:assert/strict";
import { test } from "node:test";

import { parseRequest } from "../lib/request.mjs";

const records = [{ id: "a", time: "09:30", segments: [{ start: 0, text: "好" }] }];

test("a report request and a question request are read", () => {
  const report = parseRequest(JSON.stringify({ action: "quick", template: "每日回顾", records, allowRemote: false }));
  assert.deepEqual(report.request, { action: "quick", question: undefined, template: "每日回顾", records, allowRemote: false });
  const question = parseRequest(JSON.stringify({ action: "smart", question: "  谁负责？\n", records: [], allowRemote: false }));
  assert.equal(question.request.question, "谁负责？");
  assert.equal(question.request.template, undefined);
});

const bad = [
  ["not JSON", "分析完成", /不是有效的 JSON/],
  ["empty input", "", /不是有效的 JSON/],
  ["an array", "[]", /格式不对/],
  ["no action", JSON.stringify({ template: "每日回顾", records }), /缺少分析方式/],
  ["unknown action", JSON.stringify({ action: "deep", template: "每日回顾", records }), /不支持的分析方式/],
  ["neither template nor question", JSON.stringify({ action: "quick", records }), /既没有问题也没有日报模板/],
  ["blank question", JSON.stringify({ action: "quick", question: "  ", records }), /既没有问题也没有日报模板/],
  ["unknown template", JSON.stringify({ action: "quick", template: "周报", records }), /不认识的日报模板/],
  ["records not a list", JSON.stringify({ action: "quick", template: "每日回顾", records: {} }), /录音资料格式不对/],
  ["segment without start", JSON.stringify({ action: "quick", template: "每日回顾", records: [{ id: "a", time: "09:30", segments: [{ text: "好" }] }] }), /缺少时间或文字/],
];

for (const [name, text, message] of bad) {
  test(`bad request: ${name}`, () => {
    const { request, error } = parseRequest(text);
    assert.equal(request, undefined);
    assert.match(error, message);
  });
}
