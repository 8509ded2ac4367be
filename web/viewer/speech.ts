/** Text preparation for read aloud: sentence chunks and the speaking language. */
import { getLanguage } from '../shell/i18n';

export const CHUNK_LIMIT = 220;

/** Whitespace collapsed (line breaks kept as sentence ends), then sentences joined into chunks. */
export function speechChunks(text: string, limit = CHUNK_LIMIT): string[] {
  const clean = text.replace(/[^\S\n]+/g, ' ').replace(/ *\n[\s]*/g, '\n').trim();
  if (!clean) return [];
  const sentences = clean.match(/[^.!?\u061F\u3002\n]*(?:[.!?\u061F\u3002]+|\n|$)[^\S\n]*/g) ?? [];
  const chunks: string[] = [];
  let current = '';
  const push = (s: string) => {
    const trimmed = s.replace(/\n/g, ' ').trim();
    if (trimmed) chunks.push(trimmed);
  };
  for (const raw of sentences) {
    const sentence = raw.replace(/\n/g, ' ');
    if (!sentence.trim()) continue;
    if (sentence.length > limit) {
      push(current);
      current = '';
      for (let i = 0; i < sentence.length; i += limit) push(sentence.slice(i, i + limit));
      continue;
    }
    const joined = current && !/\s$/.test(current) ? `${current} ${sentence.trimStart()}` : current + sentence.trimStart();
    if (joined.trim().length > limit) {
      push(current);
      current = sentence;
    } else {
      current = joined;
    }
  }
  push(current);
  return chunks;
}

/** Arabic when the text has a character of the Arabic block, else the interface language. */
export function speechLanguage(text: string): string {
  return /[\u0600-\u06FF]/.test(text) ? 'ar' : getLanguage() || 'en';
}
