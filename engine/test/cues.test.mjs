import assert from "node:assert/strict";
import { test } from "node:test";

import { classify, isDecision, isFirmCommitment, isHedgedIntent, isOpenQuestion, isToDo } from "../lib/cues.mjs";

const cases = [
  ["我来跟进，周三之前给一个方案。", { firm: true, hedged: false }],
  ["测试账号的事交给我，我今天下午就打电话。", { firm: true }],
  ["对账脚本小张负责，下周五之前。", { firm: true }],
  ["我争取下周三之前弄完。", { firm: false, hedged: true }],
  ["我看看吧，也许可以塞进去。", { firm: false, hedged: true }],
  ["设计那边说可能这周能出来。", { firm: false, hedged: true }],
  ["别也许了，这个必须得做。", { hedged: false }],
  ["合同模板今天下班之前一定要发。", { todo: true }],
  ["上周已经把设计稿交给开发了。", { todo: false, firm: false }],
  ["那就这么定了，搜索单独排到月底。", { decision: true }],
  ["消息队列采用火箭MQ。", { decision: true }],
  ["参观具体几点还没确定。", { decision: false, open: true }],
  ["支付服务要不要单独一个库？", { open: true }],
  ["切换时间待定。", { open: true, decision: false }],
  ["好的。", { firm: false, todo: false, open: false, decision: false }],
  ["还有别的事吗？", { open: false }],
  // Structure, not word lists: a topic is no condition, any verb after an owner and a time is an act.
  ["合同的话，我明天上午发到您的邮箱。", { firm: true, open: false, hedged: false }],
  ["那我下周一再给您打个电话。", { firm: true, open: false }],
  ["我下周二带着新合同过去拜访您。", { firm: true }],
  ["调用方的名单小吴这周整理好。", { firm: true }],
  ["赔付的话，我们收到照片以后三个工作日内打款。", { firm: true }],
  ["如果我们一次付清的话，价格能不能再低一点？", { firm: false, open: true }],
  // Closing formulas and greetings are filler, whatever precedes them.
  ["如果没有别的问题，今天就到这里。", { todo: false, firm: false, open: false, decision: false }],
  ["刘经理，您好，打扰一下，关于续约的事想跟您沟通。", { firm: false, todo: false, open: false }],
  // Offers and concessions settle the terms.
  ["九五折，运费由我们承担。", { decision: true }],
  ["这样吧，总价九折，安装费我们不收了。", { decision: true }],
  ["这家咖啡比楼下那家便宜不少。", { decision: false }],
  // Told as done, or still to be settled.
  ["第3场第7句，我们讨论了订单服务的进度。", { todo: false, firm: false }],
  ["灰度发布的方案要在周三之前定下来。", { decision: false, todo: true }],
  ["调研先不做了，等下个季度再说。", { decision: true, hedged: false }],
  ["付款周期的话，我得跟财务商量一下，再给您答复。", { firm: false, hedged: true }],
  ["难道还要我们自己搭日志平台吗？", { firm: false, todo: false }],
  // How the talk goes (its pace, looking something up during a call) is nobody's task.
  ["早，咱们开始吧，今天长话短说。", { firm: false, todo: false }],
  ["人到齐了，咱们抓紧，二十分钟开完。", { firm: false, todo: false }],
  ["您稍等，我帮您查一下。", { firm: false, todo: false }],
  // Confirming is an act when someone takes it on, and open when nobody does.
  ["我先给仓库打个电话，确认一下发货时间。", { firm: true, open: false }],
  ["发货时间还得再确认一下。", { open: true, firm: false }],
  ["好的，明天下午给您。", { firm: true }],
  // A guess at why something happened is no hedge; a guess at when something will be is.
  ["可能是快递那边漏扫了，这周件特别多。", { hedged: false }],
  ["上线可能是下周。", { hedged: true, firm: false }],
  // Scheduled, or decided against.
  ["复查安排在周四上午九点。", { decision: true, todo: false }],
  ["两台就够了，不用再买。", { decision: true }],
  // Everyone is nobody in particular: an instruction, not a promise.
  ["材料周五前交上来，每个人负责自己那部分。", { firm: false, todo: true }],
  // Going over the agenda is how a meeting starts; settling something is a thing to do.
  ["那个，咱们先简单过一下今天的安排吧。", { firm: false, todo: false, decision: false }],
  ["供应商这周就得定，不然排不上产。", { todo: true, decision: false }],
  ["这次的运费给您免掉，另外补一张二十元的券。", { decision: true }],
  // Asked of someone, reminded, or due by a time: a task, not a promise.
  ["麻烦小郑联系一下场地，把时间敲定。", { firm: false, todo: true }],
  ["用完以后记得在系统里点一下确认。", { firm: false, todo: true }],
  ["季度的报表月底之前要报上来。", { todo: true }],
  // Doubt said outright is a hedge, whatever time or 没问题 comes with it.
  ["样品应该能周五寄到，最晚下周一。", { firm: false, hedged: true }],
  ["产能我们加了，按理说没问题，但没法百分之百保证。", { firm: false, hedged: true }],
  ["下个月能不能回款，我心里也没底。", { firm: false, hedged: true }],
  ["是约的九点还是十点，我记不太清了，回头问问。", { firm: false, hedged: true }],
  // Who is to do it: the listener or the room, not the one it is done for.
  ["老孟，你找法务把合同过一遍，周三给我。", { listener: true }],
  ["大家周五之前把周报交上来。", { listener: true }],
  ["好的，明天上午给您。", { listener: false }],
  ["我给你发过去，你看一下。", { listener: false }],
  ["您放心，周五之前肯定到。", { listener: false }],
  // A standing rule: from some time on, how things go; a time alone or a rule put off is not one.
  ["从下个月起，所有出差报销都要先在系统里提单。", { rule: true }],
  ["凡是超过五千的合同，一律走法务审核。", { rule: true }],
  ["以后再说吧，现在没空。", { rule: false }],
  ["以后能不能都按这个流程走？", { rule: false }],
  ["明天下午三点开会。", { rule: false }],
  // A weighing ended, a limit set, an earlier choice told as changed; a reply or a hedge is not.
  ["那就这样，A款进两百件，B款进一百件。", { settles: true }],
  ["算了，还是订高铁吧，飞机太折腾。", { settles: true }],
  ["每桌的预算控制在八百以内，酒水另算。", { settles: true }],
  ["发布会原来定的是周二，现在改到周四了。", { settles: true }],
  ["那就好，我就怕他们赖账。", { settles: false }],
  ["这样，明天上午我抽半个小时带你过一遍。", { settles: false }],
  ["还是这个价吗？", { settles: false }],
];

for (const [text, expected] of cases) {
  test(`cues of “${text}”`, () => {
    const c = classify(text);
    const seen = {
      firm: isFirmCommitment(c),
      hedged: isHedgedIntent(c),
      todo: isToDo(c),
      decision: isDecision(c),
      open: isOpenQuestion(c),
      listener: c.toListener,
      rule: c.rule,
      settles: c.settles,
    };
    for (const [key, value] of Object.entries(expected)) assert.equal(seen[key], value, key);
  });
}
