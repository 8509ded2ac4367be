import { describe, expect, test } from 'vitest';
import { PATTERN_KEYS, patternExpression, type PatternKey } from './patterns';

const matches = (key: PatternKey, text: string) => [...text.matchAll(patternExpression(key))].map((m) => m[0]);

describe('Find & Redact patterns', () => {
  test.each<[PatternKey, string, string[]]>([
    ['email', 'Write to ali.hassan+news@example.co.uk today', ['ali.hassan+news@example.co.uk']],
    ['email', 'راسلنا على info@example.sa شكراً', ['info@example.sa']],
    ['email', 'no address @ here', []],
    ['phone', 'Call +1 (555) 123-4567 now', ['+1 (555) 123-4567']],
    ['phone', 'اتصل على ٠٥٥٠١٢٣٤٥٦٧ الآن', ['٠٥٥٠١٢٣٤٥٦٧']],
    ['phone', 'الهاتف: +٩٦٦ ٥٥ ١٢٣ ٤٥٦٧', ['+٩٦٦ ٥٥ ١٢٣ ٤٥٦٧']],
    ['phone', 'room 12-34', []],
    ['url', 'See https://example.com/a?q=1 and www.test.org.', ['https://example.com/a?q=1', 'www.test.org.']],
    ['url', 'HTTPS://EXAMPLE.COM upper case', ['HTTPS://EXAMPLE.COM']],
    ['url', 'الموقع https://example.sa/ar للمزيد', ['https://example.sa/ar']],
    ['iban', 'IBAN DE89 3704 0044 0532 0130 00 paid', ['DE89 3704 0044 0532 0130 00']],
    ['iban', 'رقم الآيبان SA03 8000 0000 6080 1016 7519', ['SA03 8000 0000 6080 1016 7519']],
    ['iban', 'lower case de89 3704 0044 0532 0130 00', []],
    ['card', 'Card 4111 1111 1111 1111.', ['4111 1111 1111 1111']],
    // as written, the expression takes the space after the digits when a word follows
    ['card', 'thirteen 4111111111111 digits', ['4111111111111 ']],
    ['card', 'twelve 411111111111 digits', []],
    ['card', 'البطاقة ٤١١١ ١١١١ ١١١١ ١١١١ صالحة', ['٤١١١ ١١١١ ١١١١ ١١١١']],
    ['card', 'extended ۴۱۱۱۱۱۱۱۱۱۱۱۱ digits', ['۴۱۱۱۱۱۱۱۱۱۱۱۱ ']],
    ['date', 'Signed 15/01/2024 and due 2024-01-15.', ['15/01/2024', '2024-01-15']],
    ['date', 'بتاريخ ١٥/٠١/٢٠٢٤ م', ['١٥/٠١/٢٠٢٤']],
    ['date', 'version 1.2', []],
  ])('%s in "%s"', (key, text, expected) => {
    expect(matches(key, text)).toEqual(expected);
  });

  test('on Latin text every pattern matches exactly what its plain expression matches', () => {
    const plain: Record<PatternKey, RegExp> = {
      email: /[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g,
      phone: /(?:\+|00)?\d[\d\s().-]{7,}\d/g,
      url: /\bhttps?:\/\/\S+|\bwww\.\S+/gi,
      iban: /\b[A-Z]{2}\d{2}(?:\s?[A-Z0-9]{4}){2,7}(?:\s?[A-Z0-9]{1,4})?\b/g,
      card: /\b(?:\d[ -]?){13,19}\b/g,
      date: /\b\d{1,4}[/.-]\d{1,2}[/.-]\d{1,4}\b/g,
    };
    const text =
      'Invoice 2024-03-07 for jo_smith@mail.example.org: card 5500-0000-0000-0004 (exp 03/27), ' +
      'ring 0044 20 7946 0958 or +33 1 23 45 67 89, IBAN GB29 NWBK 6016 1331 9268 19, see http://x.io/y ' +
      'ref A1234567890123B and 1234567890123456789012 digits, v1.2.3, 12/31/1999x';
    for (const key of PATTERN_KEYS) expect(matches(key, text), key).toEqual([...text.matchAll(plain[key])].map((m) => m[0]));
  });
});
