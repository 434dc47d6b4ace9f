// Texts of the page list operations and the page files: names refused,
// the duplicate and delete messages, template files and the binding rewrite.
import { area } from './table';

export const pages = area(
  {
    'pages.name.prompt': '새 페이지 이름',
    'pages.name.taken': '이미 해당 이름이 존재합니다.',
    'pages.folder.nameMissing': '폴더 이름을 입력하세요.',
    'pages.duplicated': "'{}' 페이지가 복제되었습니다.",
    'pages.delete.ask': "정말 '{}' 페이지를 삭제하시겠습니까?",
    'pages.delete.descendants': '하위 페이지({}개)도 함께 삭제됩니다.',
    'pages.template.parseFailed': '템플릿 파일 파싱 실패',
    'pages.template.invalid': '유효하지 않은 템플릿 파일입니다.',
    'pages.portMove.done': '화면·경보·로직·이력·보고서의 태그 연결 {}곳을 새 태그로 바꿨습니다.',
    'pages.portMove.none': '화면·경보·로직에서 바꿀 연결은 없었습니다.',
  },
  {
    'pages.name.prompt': 'New page name',
    'pages.name.taken': 'That name already exists.',
    'pages.folder.nameMissing': 'Enter a folder name.',
    'pages.duplicated': "Page '{}' was duplicated.",
    'pages.delete.ask': "Really delete page '{}'?",
    'pages.delete.descendants': 'Its {} sub-pages are deleted as well.',
    'pages.template.parseFailed': 'Reading the template file failed',
    'pages.template.invalid': 'This is not a valid template file.',
    'pages.portMove.done': 'Moved {} tag bindings in pages, alarms, logic, history and reports to the new tags.',
    'pages.portMove.none': 'No bindings in pages, alarms or logic needed changing.',
  },
);
