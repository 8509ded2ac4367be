/** Texts of Read mode: its label and tools. */
export default {
  en: {
    'mode.read': 'Read',
    't.hand': 'Hand',
  },
  ar: {
    'mode.read': 'قراءة',
    't.hand': 'اليد',
  },
};
