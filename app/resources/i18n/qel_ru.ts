<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main</name>
    <message>
        <source>Cross-platform extensible text editor</source>
        <translation>Кроссплатформенный расширяемый текстовый редактор</translation>
    </message>
    <message>
        <source>Files or directories to open.</source>
        <translation>Файлы или папки, которые нужно открыть.</translation>
    </message>
</context>
<context>
    <name>qel_app::BigFileBanner</name>
    <message>
        <source>some features</source>
        <translation>некоторые функции</translation>
    </message>
    <message>
        <source>%1 is %2 — opened in %3 mode via mmap. %4 are paused for responsiveness.</source>
        <translation>%1 занимает %2 — открыт в режиме %3 через mmap. %4 приостановлены ради отзывчивости.</translation>
    </message>
    <message>
        <source>Large files are memory-mapped and some expensive features are paused to keep editing responsive. They resume automatically for smaller files.</source>
        <translation>Большие файлы отображаются в память, а некоторые затратные функции приостанавливаются, чтобы редактирование оставалось отзывчивым. Для файлов поменьше они включаются автоматически.</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Подробнее</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorStatusBar</name>
    <message>
        <source>read-only</source>
        <translation>только чтение</translation>
    </message>
    <message>
        <source>Ln %1, Col %2</source>
        <translation>Стр %1, Стлб %2</translation>
    </message>
    <message>
        <source>%1 words</source>
        <translation>слов: %1</translation>
    </message>
    <message>
        <source>Page %1 / %2</source>
        <translation>Страница %1 / %2</translation>
    </message>
    <message>
        <source>Encoding: %1. Click to change.</source>
        <translation>Кодировка: %1. Щёлкните, чтобы изменить.</translation>
    </message>
</context>
<context>
    <name>qel_app::ExternalChangeBanner</name>
    <message>
        <source>Reload</source>
        <translation>Перезагрузить</translation>
    </message>
    <message>
        <source>Keep my changes</source>
        <translation>Оставить мои изменения</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Подробнее</translation>
    </message>
    <message>
        <source>%1 changed on disk</source>
        <translation>%1 изменён на диске</translation>
    </message>
    <message>
        <source>%1 deleted on disk</source>
        <translation>%1 удалён с диска</translation>
    </message>
</context>
<context>
    <name>qel_app::FindBar</name>
    <message>
        <source>Regular expression (RE2 syntax)</source>
        <translation>Регулярное выражение (синтаксис RE2)</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Учитывать регистр</translation>
    </message>
    <message>
        <source>Whole word</source>
        <translation>Слово целиком</translation>
    </message>
    <message>
        <source>Wrap around</source>
        <translation>Продолжать с начала</translation>
    </message>
    <message>
        <source>Find in selection</source>
        <translation>Искать в выделенном</translation>
    </message>
    <message>
        <source>Highlight all matches</source>
        <translation>Подсвечивать все совпадения</translation>
    </message>
    <message>
        <source>Preserve case</source>
        <translation>Сохранять регистр</translation>
    </message>
    <message>
        <source>Previous match (Shift+Enter, Shift+F3)</source>
        <translation>Предыдущее совпадение (Shift+Enter, Shift+F3)</translation>
    </message>
    <message>
        <source>Next match (Enter, F3)</source>
        <translation>Следующее совпадение (Enter, F3)</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Recent searches</source>
        <translation>Недавние поиски</translation>
    </message>
    <message>
        <source>Recent replacements</source>
        <translation>Недавние замены</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Заменить все</translation>
    </message>
    <message>
        <source>Replace all matches in one undo group</source>
        <translation>Заменить все совпадения одним шагом отмены</translation>
    </message>
    <message>
        <source>Close (Esc)</source>
        <translation>Закрыть (Esc)</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>Найти:</translation>
    </message>
    <message>
        <source>Replace:</source>
        <translation>Заменить на:</translation>
    </message>
</context>
<context>
    <name>qel_app::RecoveryBanner</name>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Open beside</source>
        <translation>Открыть рядом</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Отбросить</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Подробнее</translation>
    </message>
    <message>
        <source>%1 was deleted: the unsaved changes from the last session have nothing to apply to.</source>
        <translation>%1 удалён: несохранённые изменения из прошлого сеанса не к чему применить.</translation>
    </message>
    <message>
        <source>%1 changed on disk since the last session. Apply its unsaved changes to the new version?</source>
        <translation>%1 изменился на диске после прошлого сеанса. Применить несохранённые изменения к новой версии?</translation>
    </message>
    <message>
        <source>The unsaved changes from the last session could not be restored.</source>
        <translation>Не удалось восстановить несохранённые изменения из прошлого сеанса.</translation>
    </message>
    <message>
        <source>%1 does not exist. Restore the unsaved text from the last session? Saving it creates the file.</source>
        <translation>%1 не существует. Восстановить несохранённый текст из прошлого сеанса? При сохранении файл будет создан.</translation>
    </message>
    <message>
        <source>%1 changed on disk: %2 of %3 unsaved changes from the last session no longer fit it.</source>
        <translation>%1 изменился на диске: %2 из %3 несохранённых изменений прошлого сеанса к нему больше не подходят.</translation>
    </message>
    <message>
        <source>%1 changed on disk: the unsaved changes from the last session no longer fit it (not fitting: %2).</source>
        <translation>%1 изменился на диске: несохранённые изменения прошлого сеанса к нему больше не подходят (не подходят: %2).</translation>
    </message>
    <message>
        <source>%1 changed on disk: the unsaved changes from the last session no longer fit it.</source>
        <translation>%1 изменился на диске: несохранённые изменения прошлого сеанса к нему больше не подходят.</translation>
    </message>
</context>
</TS>
