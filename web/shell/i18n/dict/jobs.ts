// Background work shared by every processing tool: the progress strip and saving output files.
export default {
  en: {
    'jobs.working': 'Working…',
    'jobs.cancel': 'Cancel',
    'jobs.stopped': 'The background task stopped unexpectedly.',
    'jobs.save.folderFailed': 'The folder could not be written. {n} of {total} files were saved.',
  },
  ar: {
    'jobs.working': 'جار العمل…',
    'jobs.cancel': 'إلغاء',
    'jobs.stopped': 'توقفت المهمة في الخلفية على نحو غير متوقع.',
    'jobs.save.folderFailed': 'تعذّرت الكتابة في المجلد. تم حفظ {n} من {total} من الملفات.',
  },
};
