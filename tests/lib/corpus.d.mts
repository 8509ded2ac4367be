export function corpusFile(name: string): string;
