// Page-range control and page-range messages.
export default {
  en: {
    'range.pages': 'Pages',
    'range.all': 'All',
    'range.current': 'Current ({n})',
    'range.custom': 'Custom',
    'range.placeholder': '1-3, 5',
    'range.invalid': '"{text}" is not a valid page range for a {n}-page document.',
  },
  ar: {
    'range.pages': 'الصفحات',
    'range.all': 'الكل',
    'range.current': 'الحالية ({n})',
    'range.custom': 'مخصص',
    'range.placeholder': '1-3، 5',
    'range.invalid': '«{text}» ليس نطاق صفحات صالحًا لمستند من {n} صفحة.',
  },
} as const;
