// Texts of the window frame: language and font choice.
import { area } from './table';

export const shell = area(
  {
    'lang.title': '언어설정',
    'lang.ko': '한국어',
    'lang.en': 'English',
  },
  {
    'lang.title': 'Language',
    'lang.ko': '한국어',
    'lang.en': 'English',
  },
);
