import { describe, expect, it } from 'vitest';
import type { TagMap } from '../../api/tags';
import { CSV_HEADER, applyProblem, bulkChoices, bulkRules, customSoundProblem, importCsv, namesToIds, newRule, ruleOf, rulesToCsv, saveProblem, splitCsvLine, withTag, type Rule } from './alarmSettingsLogic';

const tags: TagMap = { AI: { TK_LV: { name: '탱크 수위' }, T2: { name: 'Boiler temp' } } } as unknown as TagMap;

const rule = (id: string, extra: Partial<Rule> = {}): Rule => ({ ...newRule(0, 1), id, name: id, tagName: 'TK_LV', message: `m ${id}`, ...extra });

describe('rule checks', () => {
  it.each<[string, Rule, Rule[], string | null]>([
    ['fine', rule('a'), [rule('a'), rule('b', { threshold: 2 })], null],
    ['no tag', rule('a', { tagName: '' }), [], '태그를 지정해주세요.'],
    ['no message', rule('a', { message: ' ' }), [], '경보 메시지를 입력해주세요.'],
    ['same tag, condition and threshold', rule('a'), [rule('b', { name: '' })], '동일한 조건의 경보가 이미 존재합니다: (이름없음)'],
  ])('apply: %s', (_n, r, rules, problem) => {
    expect(applyProblem(r, rules)).toBe(problem);
  });

  it.each<[string, Rule | null, Rule[], string | null]>([
    ['fine', rule('a'), [rule('a'), rule('b', { condition: '>' })], null],
    ['the edited rule first', rule('a', { message: '' }), [rule('b', { tagName: '' })], '현재 설정 중인 경보의 메시지를 입력해주세요.'],
    ['an enabled rule without tag', null, [rule('x', { tagName: '' })], "경보 'x'의 태그 또는 메시지가 비어있습니다."],
    ['a disabled one is let be', null, [rule('x', { tagName: '', enabled: false })], null],
    ['duplicates', null, [rule('a'), rule('b')], '중복 경보가 있습니다: b (같은 태그+조건)'],
  ])('save: %s', (_n, current, rules, problem) => {
    expect(saveProblem(current, rules)).toBe(problem);
  });

  it('names a new rule after its tag and replaces tag names by ids when saving', () => {
    const r = withTag(newRule(2, 5), 'TK_LV', '탱크 수위');
    expect([r.id, r.name, r.message]).toEqual(['alarm_5', '탱크 수위 경보', '탱크 수위 경보 발생']);
    expect(withTag(rule('a', { name: 'own' }), 'T2', 'Boiler temp').name).toBe('own');
    expect(namesToIds([rule('a', { tagName: 'Boilertemp' }), rule('b', { tagName: 'nope' })], tags).map((x) => x.tagName)).toEqual(['T2', 'nope']);
  });
});

describe('CSV', () => {
  it('writes the header, quotes name and message, and reads its own file back to the same rules', () => {
    const rules = [
      rule('alarm_1', { name: 'say "hi", ok', message: '=HYPERLINK("x")', severity: '경고', condition: '>=', threshold: 2.5, holdSeconds: 4, soundRepeatInterval: 0 }),
      rule('alarm_2', { enabled: false, sound: 'none', soundDuration: 0 }),
    ];
    const csv = rulesToCsv(rules);
    expect(csv.startsWith(`\uFEFF${CSV_HEADER}\n`)).toBe(true);
    expect(csv).toContain(`"say ""hi"", ok"`);
    // A formula opens as text in a spreadsheet.
    expect(csv).toContain(`"'=HYPERLINK(""x"")"`);
    const back = importCsv(csv, [], tags, 9);
    expect(back).toMatchObject({ ok: true, replaced: 0, added: 2 });
    if (back.ok) expect(back.rules).toEqual(rules.map((r) => ({ ...r, customSoundName: '', customSoundData: '' })));
  });

  it.each<[string, string, string[]]>([
    ['commas inside quotes', 'a,"b, c",d', ['a', 'b, c', 'd']],
    ['doubled quotes', '"say ""x"""', ['say "x"']],
    ['empty fields', 'a,,', ['a', '', '']],
    ['a guarded formula', `"'+1"`, ['+1']],
    ['a quote mark before plain text stays', `'abc`, [`'abc`]],
  ])('splits %s', (_n, line, fields) => {
    expect(splitCsvLine(line)).toEqual(fields);
  });

  const head = `${CSV_HEADER}\n`;
  it.each<[string, string, Array<[number, string]>]>([
    ['an unknown tag', 'r1,n,NOPE,>,1,위험,m,true,siren,3,10,0', [[2, '없는 태그입니다: NOPE']]],
    ['a bad condition and threshold', 'r1,n,TK_LV,=>,abc,위험,m,true,siren,3,10,0', [[2, '조건이 올바르지 않습니다: =>, 기준값이 숫자가 아닙니다: abc']]],
    ['an id twice, by line number', 'r1,n,TK_LV,>,1,위험,m,true,siren\n\nr1,n,T2,>,1,위험,m,true,siren', [[4, 'id r1가 두 번 나옵니다']]],
    ['too few fields', 'r1,n,TK_LV,>,1', [[2, '필드가 5개뿐입니다 (9개 이상 필요)']]],
    ['a bad severity and a negative hold', 'r1,n,TK_LV,>,1,심각,m,true,siren,3,10,-1', [[2, '심각도가 올바르지 않습니다: 심각, holdSeconds 값이 올바르지 않습니다: -1']]],
  ])('refuses %s and changes nothing', (_n, body, errors) => {
    const r = importCsv(head + body, [rule('keep')], tags, 1);
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.errors.map((e) => [e.line, e.reason])).toEqual(errors);
  });

  it('fills defaults, replaces by id keeping the same sound file, and adds the rest', () => {
    const old = [rule('r1', { sound: 'beep', customSoundData: 'data:x', customSoundName: 'x.wav' }), rule('r2', { customSoundData: 'data:y' })];
    const csv = 'id,name,tagName,condition,threshold,severity,message,enabled,sound\n' + 'r1,a,TK_LV,,,,m,true,beep\n' + 'r2,b,T2,<,3,경고,m,false,chime\n' + ',c,탱크 수위,>,1,위험,m,true,\n';
    const r = importCsv(csv, old, tags, 7);
    expect(r).toMatchObject({ ok: true, replaced: 2, added: 1 });
    if (!r.ok) return;
    expect(r.rules[0]).toMatchObject({ condition: '==', threshold: 0, severity: '위험', customSoundData: 'data:x', soundDuration: 3, soundRepeatInterval: 10, holdSeconds: 0 });
    expect(r.rules[1]).toMatchObject({ sound: 'chime', customSoundData: '', enabled: false });
    expect(r.rules[2]).toMatchObject({ id: 'alarm_7_3', sound: 'siren' });
  });

  it('reads stored rules with missing keys at their defaults and keeps other keys', () => {
    expect(ruleOf({ id: 'x', tagName: 'T', holdSeconds: 2.7, extra: 1 }, 0)).toMatchObject({ id: 'x', condition: '==', threshold: 1, enabled: true, holdSeconds: 2, extra: 1 });
  });
});

describe('bulk add and sound files', () => {
  it('offers the input and virtual tags and makes one danger rule per chosen tag', () => {
    const map = { AI: { A1: { name: '온도' } }, AO: { O1: { name: '밸브' } }, vd: { V1: {} } } as unknown as TagMap;
    const choices = bulkChoices(map);
    expect(choices.map((c) => c.id)).toEqual(['A1', 'V1']);
    const rules = bulkRules(choices, 3, 50);
    expect(rules.map((r) => [r.id, r.tagName, r.name, r.message, r.severity])).toEqual([
      ['alarm_50_0', 'A1', '온도 경보', '온도 경보 발생', '위험'],
      ['alarm_50_1', 'V1', 'V1 경보', 'V1 경보 발생', '위험'],
    ]);
  });

  it.each<[number, string | null]>([
    [6.9, null],
    [7, '재생 시간이 7초 미만인 소리 파일만 업로드할 수 있습니다.'],
    [NaN, '지원하지 않는 오디오 파일입니다.'],
  ])('a sound file of %s s', (seconds, problem) => {
    expect(customSoundProblem(seconds)).toBe(problem);
  });
});
