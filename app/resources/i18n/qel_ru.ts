<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>EncodingNames</name>
    <message>
        <source>UTF-8 with BOM</source>
        <translation>UTF-8 с BOM</translation>
    </message>
</context>
<context>
    <name>FileAssociations</name>
    <message>
        <source>The tool “%1” was not found.</source>
        <translation>Программа «%1» не найдена.</translation>
    </message>
    <message>
        <source>Qel — text and document editor.</source>
        <translation>Qel — редактор текстов и документов.</translation>
    </message>
    <message>
        <source>Could not write associations (desktop entry).</source>
        <translation>Не удалось записать ассоциации (файл .desktop).</translation>
    </message>
    <message>
        <source>Could not set the default for project files (mimeapps.list).</source>
        <translation>Не удалось назначить программу по умолчанию для файлов проектов (mimeapps.list).</translation>
    </message>
    <message>
        <source>Could not remove associations.</source>
        <translation>Не удалось удалить ассоциации.</translation>
    </message>
</context>
<context>
    <name>PluginRowInfo</name>
    <message>
        <source>syntax: %1</source>
        <translation>синтаксис: %1</translation>
    </message>
    <message>
        <source>version control</source>
        <translation>контроль версий</translation>
    </message>
    <message>
        <source>renderer</source>
        <translation>отрисовка</translation>
    </message>
    <message>
        <source>tool</source>
        <translation>инструмент</translation>
    </message>
    <message>
        <source>theme</source>
        <translation>тема</translation>
    </message>
    <message>
        <source>web preview</source>
        <translation>веб-просмотр</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>manifest is not valid JSON: %1</source>
        <translation>манифест не является корректным JSON: %1</translation>
    </message>
    <message>
        <source>manifest is not a JSON object</source>
        <translation>манифест не является объектом JSON</translation>
    </message>
    <message>
        <source>manifest has no version</source>
        <translation>в манифесте нет версии</translation>
    </message>
    <message>
        <source>manifest has no assets array</source>
        <translation>в манифесте нет массива assets</translation>
    </message>
    <message>
        <source>manifest larger than 1 MiB</source>
        <translation>манифест больше 1 МиБ</translation>
    </message>
    <message>
        <source>Could not launch the installer (error code %1). The downloaded file has been kept — try again.</source>
        <translation>Не удалось запустить установщик (код ошибки %1). Загруженный файл сохранён — попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>%1 × %2 mm</source>
        <translation>%1 × %2 мм</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No (scanned)</source>
        <translation>Нет (скан)</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
</context>
<context>
    <name>RichWarnings</name>
    <message>
        <source>Some formatting is not supported by FB2 and was dropped</source>
        <translation>Часть оформления не поддерживается FB2 и была отброшена</translation>
    </message>
    <message>
        <source>Some formatting is not supported by this format and was dropped</source>
        <translation>Часть оформления не поддерживается этим форматом и была отброшена</translation>
    </message>
    <message>
        <source>The PDF is protected by a password. Password-protected PDFs cannot be extracted yet.</source>
        <translation>PDF защищён паролем. Извлекать текст из защищённых паролем PDF пока нельзя.</translation>
    </message>
    <message>
        <source>There is not enough memory to extract this PDF.</source>
        <translation>Недостаточно памяти, чтобы извлечь этот PDF.</translation>
    </message>
    <message>
        <source>The PDF has no text layer (possibly a scan).</source>
        <translation>В PDF нет текстового слоя (возможно, это скан).</translation>
    </message>
    <message>
        <source>PDF extraction is unavailable: the PDF Text plugin is not loaded.</source>
        <translation>Извлечение PDF недоступно: плагин PDF Text не загружен.</translation>
    </message>
    <message>
        <source>The PDF could not be extracted because of an internal error (code %1).</source>
        <translation>Не удалось извлечь PDF из-за внутренней ошибки (код %1).</translation>
    </message>
    <message>
        <source>Page %1 could not be read and was skipped.</source>
        <translation>Страницу %1 не удалось прочитать, она пропущена.</translation>
    </message>
    <message>
        <source>Page %1 took too long; the rest of the page was not read.</source>
        <translation>Страница %1 читалась слишком долго; остаток страницы не прочитан.</translation>
    </message>
    <message>
        <source>Page %1 holds too much data; the rest of the page was not read.</source>
        <translation>На странице %1 слишком много данных; остаток страницы не прочитан.</translation>
    </message>
    <message>
        <source>An image in an unsupported format (%1) was replaced by a placeholder.</source>
        <translation>Изображение в неподдерживаемом формате (%1) заменено заглушкой.</translation>
    </message>
    <message>
        <source>An image was too large and was replaced by a placeholder.</source>
        <translation>Изображение было слишком большим и заменено заглушкой.</translation>
    </message>
    <message>
        <source>An image could not be read and was replaced by a placeholder.</source>
        <translation>Изображение не удалось прочитать, оно заменено заглушкой.</translation>
    </message>
    <message numerus="yes">
        <source>%n inline image(s) were skipped.</source>
        <translation>
            <numerusform>%n встроенное изображение пропущено.</numerusform>
            <numerusform>%n встроенных изображения пропущено.</numerusform>
            <numerusform>%n встроенных изображений пропущено.</numerusform>
        </translation>
    </message>
    <message>
        <source>Text on page %1 uses a font without a character map and could not be extracted.</source>
        <translation>Текст на странице %1 набран шрифтом без таблицы символов и не может быть извлечён.</translation>
    </message>
    <message>
        <source>The document&apos;s tags were unreliable; structure was recovered from the layout.</source>
        <translation>Теги документа ненадёжны; структура восстановлена по вёрстке.</translation>
    </message>
    <message>
        <source>Part of page %1 could not be read; the rest of the page was kept.</source>
        <translation>Часть страницы %1 не удалось прочитать; остальное сохранено.</translation>
    </message>
    <message>
        <source>The document took too long; the remaining images were replaced by placeholders.</source>
        <translation>Документ обрабатывался слишком долго; оставшиеся изображения заменены заглушками.</translation>
    </message>
    <message>
        <source>The document is too complex for full formatting; some underlines, strikethroughs and links were not kept.</source>
        <translation>Документ слишком сложен для полного оформления; часть подчёркиваний, зачёркиваний и ссылок не сохранена.</translation>
    </message>
    <message>
        <source>The document has more pages than the limit; the rest was skipped.</source>
        <translation>В документе больше страниц, чем позволяет предел; остальные пропущены.</translation>
    </message>
    <message>
        <source>Extraction warning: %1</source>
        <translation>Предупреждение извлечения: %1</translation>
    </message>
</context>
<context>
    <name>SupportedFileTypes</name>
    <message>
        <source>Text file</source>
        <translation>Текстовый файл</translation>
    </message>
    <message>
        <source>CSV — table</source>
        <translation>CSV — таблица</translation>
    </message>
    <message>
        <source>TSV — table</source>
        <translation>TSV — таблица</translation>
    </message>
    <message>
        <source>Log file</source>
        <translation>Файл журнала</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Проект</translation>
    </message>
</context>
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
    <name>qel_app::ChangeRowDelegate</name>
    <message>
        <source>STAGED CHANGES</source>
        <translation>ПОДГОТОВЛЕННЫЕ ИЗМЕНЕНИЯ</translation>
    </message>
    <message>
        <source>CHANGES</source>
        <translation>ИЗМЕНЕНИЯ</translation>
    </message>
</context>
<context>
    <name>qel_app::CommandPalette</name>
    <message>
        <source>Type a command…</source>
        <translation>Введите команду…</translation>
    </message>
</context>
<context>
    <name>qel_app::CsvTableWidget</name>
    <message>
        <source>Open as text</source>
        <translation>Открыть как текст</translation>
    </message>
    <message>
        <source>Indexing rows… %1%</source>
        <translation>Индексация строк… %1%</translation>
    </message>
    <message numerus="yes">
        <source>Showing the first %n rows</source>
        <translation>
            <numerusform>Показана первая %n строка</numerusform>
            <numerusform>Показаны первые %n строки</numerusform>
            <numerusform>Показаны первые %n строк</numerusform>
        </translation>
    </message>
    <message>
        <source>This file</source>
        <translation>Этот файл</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>multi-line regex</source>
        <translation>многострочные регулярные выражения</translation>
    </message>
    <message>
        <source>symbol indexing</source>
        <translation>индексация символов</translation>
    </message>
</context>
<context>
    <name>qel_app::DiffBody</name>
    <message>
        <source>No changes</source>
        <translation>Нет изменений</translation>
    </message>
    <message>
        <source>Index matches HEAD</source>
        <translation>Индекс совпадает с HEAD</translation>
    </message>
    <message>
        <source>Working tree matches the index</source>
        <translation>Рабочее дерево совпадает с индексом</translation>
    </message>
    <message>
        <source>Stage hunk</source>
        <translation>Индексировать фрагмент</translation>
    </message>
    <message>
        <source>Unstage hunk</source>
        <translation>Убрать фрагмент из индекса</translation>
    </message>
    <message>
        <source>Discard hunk</source>
        <translation>Отменить фрагмент</translation>
    </message>
    <message>
        <source>Unstage Hunk</source>
        <translation>Убрать фрагмент из индекса</translation>
    </message>
    <message>
        <source>Stage Hunk</source>
        <translation>Индексировать фрагмент</translation>
    </message>
    <message>
        <source>Discard Hunk</source>
        <translation>Отменить фрагмент</translation>
    </message>
</context>
<context>
    <name>qel_app::DiffColumnsHeader</name>
    <message>
        <source>HEAD</source>
        <translation>HEAD</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Индекс</translation>
    </message>
    <message>
        <source>Working Tree</source>
        <translation>Рабочее дерево</translation>
    </message>
    <message>
        <source>staged</source>
        <translation>в индексе</translation>
    </message>
    <message>
        <source>● unstaged</source>
        <translation>● не в индексе</translation>
    </message>
</context>
<context>
    <name>qel_app::DiffPeekPopover</name>
    <message>
        <source>Stage hunk</source>
        <translation>Индексировать фрагмент</translation>
    </message>
    <message>
        <source>Save the file to stage this hunk</source>
        <translation>Сохраните файл, чтобы проиндексировать этот фрагмент</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>Индексировать</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>Откатить</translation>
    </message>
    <message numerus="yes">
        <source>+%n more line(s)</source>
        <translation>
            <numerusform>ещё %n строка</numerusform>
            <numerusform>ещё %n строки</numerusform>
            <numerusform>ещё %n строк</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>added %n line(s) · Revert removes them</source>
        <translation>
            <numerusform>добавлена %n строка · откат её удалит</numerusform>
            <numerusform>добавлено %n строки · откат их удалит</numerusform>
            <numerusform>добавлено %n строк · откат их удалит</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>removed %n line(s) · Revert restores them</source>
        <translation>
            <numerusform>удалена %n строка · откат её вернёт</numerusform>
            <numerusform>удалено %n строки · откат их вернёт</numerusform>
            <numerusform>удалено %n строк · откат их вернёт</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::DiffTopBar</name>
    <message>
        <source>HEAD ↔ Index</source>
        <translation>HEAD ↔ Индекс</translation>
    </message>
    <message>
        <source>Index ↔ Working Tree</source>
        <translation>Индекс ↔ Рабочее дерево</translation>
    </message>
    <message>
        <source>Unstage File</source>
        <translation>Убрать файл из индекса</translation>
    </message>
    <message>
        <source>Stage File</source>
        <translation>Индексировать файл</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorDiskWatch</name>
    <message>
        <source>File reloaded (changed on disk)</source>
        <translation>Файл перезагружен (изменён на диске)</translation>
    </message>
    <message>
        <source>File deleted on disk</source>
        <translation>Файл удалён с диска</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorFindSession</name>
    <message>
        <source>Searching…</source>
        <translation>Поиск…</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Нет результатов</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln</source>
        <translation>
            <numerusform>%1 из %Ln</numerusform>
            <numerusform>%1 из %Ln</numerusform>
            <numerusform>%1 из %Ln</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln matches</source>
        <translation>
            <numerusform>%Ln совпадение</numerusform>
            <numerusform>%Ln совпадения</numerusform>
            <numerusform>%Ln совпадений</numerusform>
        </translation>
    </message>
    <message>
        <source>No matches in view</source>
        <translation>Нет совпадений в видимой области</translation>
    </message>
    <message numerus="yes">
        <source>%Ln in view</source>
        <translation>
            <numerusform>%Ln в видимой области</numerusform>
            <numerusform>%Ln в видимой области</numerusform>
            <numerusform>%Ln в видимой области</numerusform>
        </translation>
    </message>
    <message>
        <source>No nearby match</source>
        <translation>Нет совпадений поблизости</translation>
    </message>
    <message numerus="yes">
        <source>Replaced %Ln; more may remain</source>
        <translation>
            <numerusform>Заменено: %Ln; могли остаться ещё</numerusform>
            <numerusform>Заменено: %Ln; могли остаться ещё</numerusform>
            <numerusform>Заменено: %Ln; могли остаться ещё</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Replaced %Ln</source>
        <translation>
            <numerusform>Заменено: %Ln</numerusform>
            <numerusform>Заменено: %Ln</numerusform>
            <numerusform>Заменено: %Ln</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::EditorPreviewFeed</name>
    <message>
        <source>Preview is not available for a file this large.</source>
        <translation>Предпросмотр недоступен для такого большого файла.</translation>
    </message>
    <message>
        <source>HTML preview needs the system web engine, which is not available.</source>
        <translation>Для предпросмотра HTML нужен системный веб-движок, а он недоступен.</translation>
    </message>
    <message>
        <source>Preview edit discarded: left preview with a block editor open.</source>
        <translation>Правка в предпросмотре отброшена: предпросмотр закрыт при открытом редакторе блока.</translation>
    </message>
    <message>
        <source>Preview edit ignored: bad line range.</source>
        <translation>Правка в предпросмотре пропущена: неверный диапазон строк.</translation>
    </message>
    <message>
        <source>Preview edit ignored: still indexing this file. Try again shortly.</source>
        <translation>Правка в предпросмотре пропущена: файл ещё индексируется. Повторите чуть позже.</translation>
    </message>
    <message>
        <source>Preview edit ignored: this document is read-only.</source>
        <translation>Правка в предпросмотре пропущена: документ доступен только для чтения.</translation>
    </message>
    <message>
        <source>Preview edit ignored: stale block range.</source>
        <translation>Правка в предпросмотре пропущена: диапазон блока устарел.</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorRecoveryFeed</name>
    <message>
        <source>Recovery is paused: the unsaved changes are too large to keep a copy of</source>
        <translation>Восстановление приостановлено: несохранённые изменения слишком велики, чтобы хранить их копию</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorRecoveryRestore</name>
    <message>
        <source>%1 (recovered)</source>
        <translation>%1 (восстановлено)</translation>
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
    <name>qel_app::EditorVcsGutter</name>
    <message>
        <source>Failed to stage hunk</source>
        <translation>Не удалось проиндексировать фрагмент</translation>
    </message>
    <message>
        <source>Changes in this hunk are already staged</source>
        <translation>Изменения этого фрагмента уже проиндексированы</translation>
    </message>
    <message>
        <source>Hunk staged</source>
        <translation>Фрагмент проиндексирован</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorWidget</name>
    <message>
        <source>Cannot Save</source>
        <translation>Не удаётся сохранить</translation>
    </message>
    <message>
        <source>Save as UTF-8</source>
        <translation>Сохранить в UTF-8</translation>
    </message>
    <message>
        <source>Go to Character</source>
        <translation>Перейти к символу</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Открытие %1…</translation>
    </message>
    <message>
        <source>minimap</source>
        <translation>миникарта</translation>
    </message>
    <message>
        <source>multi-line regex</source>
        <translation>многострочные регулярные выражения</translation>
    </message>
    <message>
        <source>symbol indexing</source>
        <translation>индексация символов</translation>
    </message>
    <message>
        <source>editing (its %1 bytes are kept as they are)</source>
        <translation>редактирование (его байты в %1 сохраняются как есть)</translation>
    </message>
    <message>
        <source>This file</source>
        <translation>Этот файл</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>The byte 0x%1 on line %2 cannot be written in %3.</source>
        <translation>Байт 0x%1 в строке %2 нельзя записать в кодировке %3.</translation>
    </message>
    <message>
        <source>The character “%1” (U+%2) on line %3 cannot be written in %4.</source>
        <translation>Символ «%1» (U+%2) в строке %3 нельзя записать в кодировке %4.</translation>
    </message>
    <message>
        <source>Answer the recovery banner before saving</source>
        <translation>Перед сохранением ответьте на панель восстановления</translation>
    </message>
    <message>
        <source>The file changed on disk</source>
        <translation>Файл изменился на диске</translation>
    </message>
    <message>
        <source>This document cannot be converted to UTF-8.</source>
        <translation>Этот документ нельзя преобразовать в UTF-8.</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>Сохранение %1…</translation>
    </message>
    <message>
        <source>File reloaded</source>
        <translation>Файл перезагружен</translation>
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
    <name>qel_app::FileAssociationsDialog</name>
    <message>
        <source>File Associations</source>
        <translation>Ассоциации файлов</translation>
    </message>
    <message>
        <source>The application will register as a handler for the selected file types (the «Open with» item). This does not replace the current default application — you can set Qel as default in your desktop&apos;s settings.</source>
        <translation>Программа зарегистрируется как обработчик выбранных типов файлов (пункт «Открыть с помощью»). Текущая программа по умолчанию не заменяется — назначить Qel программой по умолчанию можно в настройках вашего рабочего стола.</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Зарегистрировать</translation>
    </message>
    <message>
        <source>Remove Associations</source>
        <translation>Удалить ассоциации</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source> · registered</source>
        <translation> · зарегистрирован</translation>
    </message>
    <message numerus="yes">
        <source>Done: %n types registered.</source>
        <translation>
            <numerusform>Готово: зарегистрирован %n тип.</numerusform>
            <numerusform>Готово: зарегистрировано %n типа.</numerusform>
            <numerusform>Готово: зарегистрировано %n типов.</numerusform>
        </translation>
    </message>
    <message>
        <source>Associations removed.</source>
        <translation>Ассоциации удалены.</translation>
    </message>
    <message>
        <source>Select at least one type.</source>
        <translation>Выберите хотя бы один тип.</translation>
    </message>
</context>
<context>
    <name>qel_app::FileSets</name>
    <message>
        <source>C++</source>
        <translation>C++</translation>
    </message>
    <message>
        <source>C#</source>
        <translation>C#</translation>
    </message>
    <message>
        <source>Python</source>
        <translation>Python</translation>
    </message>
    <message>
        <source>JavaScript and TypeScript</source>
        <translation>JavaScript и TypeScript</translation>
    </message>
    <message>
        <source>Java and Kotlin</source>
        <translation>Java и Kotlin</translation>
    </message>
    <message>
        <source>Go</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>Rust</source>
        <translation>Rust</translation>
    </message>
    <message>
        <source>Shaders</source>
        <translation>Шейдеры</translation>
    </message>
    <message>
        <source>Unreal Engine</source>
        <translation>Unreal Engine</translation>
    </message>
    <message>
        <source>Source code</source>
        <translation>Исходный код</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Документы</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Конфигурация</translation>
    </message>
    <message>
        <source>Build</source>
        <translation>Сборка</translation>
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
    <name>qel_app::FindInFilesDock</name>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Show the fragment on selection</source>
        <translation>Показывать фрагмент при выборе</translation>
    </message>
    <message>
        <source>Recent searches</source>
        <translation>Недавние поиски</translation>
    </message>
    <message>
        <source>Stop search</source>
        <translation>Остановить поиск</translation>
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
        <source>Regular expression (RE2)</source>
        <translation>Регулярное выражение (RE2)</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <source>Include or exclude files</source>
        <translation>Включить или исключить файлы</translation>
    </message>
    <message>
        <source>Pattern, e.g. src/** or !*.h</source>
        <translation>Шаблон, например src/** или !*.h</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Папки</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Check finished</source>
        <translation>Проверка завершена</translation>
    </message>
    <message>
        <source>Rules changed — the file list is being rebuilt</source>
        <translation>Правила изменились — список файлов перестраивается</translation>
    </message>
    <message>
        <source>Expand all</source>
        <translation>Развернуть все</translation>
    </message>
    <message>
        <source>Collapse all</source>
        <translation>Свернуть все</translation>
    </message>
    <message>
        <source>Where to search</source>
        <translation>Где искать</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot;</source>
        <translation>Папка «%1»</translation>
    </message>
    <message>
        <source>Project &quot;%1&quot;</source>
        <translation>Проект «%1»</translation>
    </message>
    <message>
        <source>All folders</source>
        <translation>Все папки</translation>
    </message>
    <message numerus="yes">
        <source>%1 · %n folder(s)</source>
        <translation>
            <numerusform>%1 · %n папка</numerusform>
            <numerusform>%1 · %n папки</numerusform>
            <numerusform>%1 · %n папок</numerusform>
        </translation>
    </message>
    <message>
        <source>Folder %1</source>
        <translation>Папка %1</translation>
    </message>
    <message>
        <source>%1: rules not read</source>
        <translation>%1: правила не прочитаны</translation>
    </message>
    <message numerus="yes">
        <source>Project: %n set(s)</source>
        <translation>
            <numerusform>Проект: %n набор</numerusform>
            <numerusform>Проект: %n набора</numerusform>
            <numerusform>Проект: %n наборов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %n set(s)</source>
        <translation>
            <numerusform>%1: %n набор</numerusform>
            <numerusform>%1: %n набора</numerusform>
            <numerusform>%1: %n наборов</numerusform>
        </translation>
    </message>
    <message>
        <source>Project rule &quot;%1&quot;</source>
        <translation>Правило проекта «%1»</translation>
    </message>
    <message>
        <source>Searches only in: %1</source>
        <translation>Поиск только в: %1</translation>
    </message>
    <message>
        <source>patterns: %1</source>
        <translation>шаблоны: %1</translation>
    </message>
    <message>
        <source>and in files without an extension</source>
        <translation>и в файлах без расширения</translation>
    </message>
    <message>
        <source>No file matches</source>
        <translation>Ни один файл не подходит</translation>
    </message>
    <message>
        <source>Set &quot;%1&quot; is unknown to this version</source>
        <translation>Набор «%1» неизвестен этой версии</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Настроить</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Поиск…</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s)</source>
        <translation>
            <numerusform>%Ln файл</numerusform>
            <numerusform>%Ln файла</numerusform>
            <numerusform>%Ln файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln file(s)</source>
        <translation>
            <numerusform>%1 из %Ln файла</numerusform>
            <numerusform>%1 из %Ln файлов</numerusform>
            <numerusform>%1 из %Ln файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Searching… %Ln match(es) · %1</source>
        <translation>
            <numerusform>Поиск… %Ln совпадение · %1</numerusform>
            <numerusform>Поиск… %Ln совпадения · %1</numerusform>
            <numerusform>Поиск… %Ln совпадений · %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>in %Ln file(s)</source>
        <translation>
            <numerusform>в %Ln файле</numerusform>
            <numerusform>в %Ln файлах</numerusform>
            <numerusform>в %Ln файлах</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped · %Ln match(es) %1</source>
        <translation>
            <numerusform>Остановлено · %Ln совпадение %1</numerusform>
            <numerusform>Остановлено · %Ln совпадения %1</numerusform>
            <numerusform>Остановлено · %Ln совпадений %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) %1 · %2 s</source>
        <translation>
            <numerusform>%Ln совпадение %1 · %2 с</numerusform>
            <numerusform>%Ln совпадения %1 · %2 с</numerusform>
            <numerusform>%Ln совпадений %1 · %2 с</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message>
        <source>%1 is being checked — results may be incomplete</source>
        <translation>%1 проверяется — результаты могут быть неполными</translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n more are being checked — results may be incomplete</source>
        <translation>
            <numerusform>%1 и ещё %n проверяются — результаты могут быть неполными</numerusform>
            <numerusform>%1 и ещё %n проверяются — результаты могут быть неполными</numerusform>
            <numerusform>%1 и ещё %n проверяются — результаты могут быть неполными</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::FindInFilesWorker</name>
    <message numerus="yes">
        <source>The search stopped at the limit of %Ln matches</source>
        <translation>
            <numerusform>Поиск остановлен на пределе в %Ln совпадение</numerusform>
            <numerusform>Поиск остановлен на пределе в %Ln совпадения</numerusform>
            <numerusform>Поиск остановлен на пределе в %Ln совпадений</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) after line %L1 are not listed</source>
        <translation>
            <numerusform>%Ln совпадение после строки %L1 не показано</numerusform>
            <numerusform>%Ln совпадения после строки %L1 не показаны</numerusform>
            <numerusform>%Ln совпадений после строки %L1 не показаны</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folder(s) could not be read</source>
        <translation>
            <numerusform>Не удалось прочитать %n папку</numerusform>
            <numerusform>Не удалось прочитать %n папки</numerusform>
            <numerusform>Не удалось прочитать %n папок</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::ImageDialog</name>
    <message>
        <source>Insert image</source>
        <translation>Вставить изображение</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>no file selected</source>
        <translation>файл не выбран</translation>
    </message>
    <message>
        <source>Caption / alt</source>
        <translation>Подпись / alt</translation>
    </message>
    <message>
        <source>shown under the figure and goes into the format&apos;s markup</source>
        <translation>показывается под рисунком и попадает в разметку формата</translation>
    </message>
    <message>
        <source>Esc — cancel · Enter — insert</source>
        <translation>Esc — отмена · Enter — вставить</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Вставить</translation>
    </message>
    <message>
        <source>Choose image</source>
        <translation>Выбор изображения</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.svg *.gif)</source>
        <translation>Изображения (*.png *.jpg *.jpeg *.webp *.svg *.gif)</translation>
    </message>
    <message>
        <source>⚠ failed to load image</source>
        <translation>⚠ не удалось загрузить изображение</translation>
    </message>
</context>
<context>
    <name>qel_app::ImageDropZone</name>
    <message>
        <source>Drag a file here or</source>
        <translation>Перетащите файл сюда или</translation>
    </message>
    <message>
        <source>browse for one</source>
        <translation>выберите его</translation>
    </message>
    <message>
        <source>png · jpeg · webp · svg — embedded in the file (fb2 base64 / epub resource)</source>
        <translation>png · jpeg · webp · svg — встраивается в файл (fb2 base64 / ресурс epub)</translation>
    </message>
</context>
<context>
    <name>qel_app::LinkDialog</name>
    <message>
        <source>Edit link</source>
        <translation>Изменить ссылку</translation>
    </message>
    <message>
        <source>Insert link</source>
        <translation>Вставить ссылку</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>URL · #anchor in the document · path to a project file</source>
        <translation>URL · #якорь в документе · путь к файлу проекта</translation>
    </message>
    <message>
        <source>Esc — cancel · Enter — insert</source>
        <translation>Esc — отмена · Enter — вставить</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Вставить</translation>
    </message>
</context>
<context>
    <name>qel_app::LinkPopover</name>
    <message>
        <source>Open in browser</source>
        <translation>Открыть в браузере</translation>
    </message>
    <message>
        <source>Copy address</source>
        <translation>Копировать адрес</translation>
    </message>
    <message>
        <source>Break link</source>
        <translation>Убрать ссылку</translation>
    </message>
</context>
<context>
    <name>qel_app::MainWindow</name>
    <message>
        <source>Ready</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>The file list of %1 could not be saved; it will be rebuilt next time.</source>
        <translation>Не удалось сохранить список файлов %1; в следующий раз он будет построен заново.</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Без имени</translation>
    </message>
    <message>
        <source>The project was not opened: close the open dialog or menu first.</source>
        <translation>Проект не открыт: сначала закройте открытый диалог или меню.</translation>
    </message>
    <message>
        <source>The project was not closed: close the open dialog or menu first.</source>
        <translation>Проект не закрыт: сначала закройте открытый диалог или меню.</translation>
    </message>
    <message>
        <source>The project file could not be saved; the change is not stored.</source>
        <translation>Не удалось сохранить файл проекта; изменение не записано.</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Открыть проект</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>Новый проект</translation>
    </message>
    <message>
        <source>There is no project in this folder.</source>
        <translation>В этой папке нет проекта.</translation>
    </message>
    <message>
        <source>Replace Project</source>
        <translation>Заменить проект</translation>
    </message>
    <message>
        <source>%1 was saved by a newer version of Qel. Replacing it loses what this version cannot read.</source>
        <translation>%1 сохранён более новой версией Qel. При замене пропадёт то, что эта версия не может прочитать.</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Rename Project</source>
        <translation>Переименовать проект</translation>
    </message>
    <message>
        <source>Project name:</source>
        <translation>Имя проекта:</translation>
    </message>
    <message>
        <source>A network folder cannot be part of a project stored on another server or on a local disk. It stays in Folders.</source>
        <translation>Сетевая папка не может входить в проект, хранящийся на другом сервере или на локальном диске. Она остаётся в «Папках».</translation>
    </message>
    <message>
        <source>Cannot Open Project</source>
        <translation>Не удаётся открыть проект</translation>
    </message>
    <message>
        <source>Project not found</source>
        <translation>Проект не найден</translation>
    </message>
    <message>
        <source>%1 is no longer at its saved path.</source>
        <translation>%1 больше не находится по сохранённому пути.</translation>
    </message>
    <message>
        <source>The project file could not be read.</source>
        <translation>Не удалось прочитать файл проекта.</translation>
    </message>
    <message>
        <source>The project file is damaged: it is not a valid project.</source>
        <translation>Файл проекта повреждён: это не корректный проект.</translation>
    </message>
    <message>
        <source>The project was saved by a newer version of Qel and cannot be opened by this one.</source>
        <translation>Проект сохранён более новой версией Qel, и эта версия не может его открыть.</translation>
    </message>
    <message>
        <source>The project file could not be written.</source>
        <translation>Не удалось записать файл проекта.</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>&amp;Недавние файлы</translation>
    </message>
    <message>
        <source>&amp;Recent Projects</source>
        <translation>Недавние &amp;проекты</translation>
    </message>
    <message>
        <source>No recent projects</source>
        <translation>Нет недавних проектов</translation>
    </message>
    <message>
        <source>No recent files</source>
        <translation>Нет недавних файлов</translation>
    </message>
    <message>
        <source>Clear Recent</source>
        <translation>Очистить список</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Файл не найден</translation>
    </message>
    <message>
        <source>Keep in list</source>
        <translation>Оставить в списке</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Убрать из списка</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Сохранить как</translation>
    </message>
    <message>
        <source>Could not save the document to:
%1</source>
        <translation>Не удалось сохранить документ в:
%1</translation>
    </message>
    <message>
        <source>Exported to %1</source>
        <translation>Экспортировано в %1</translation>
    </message>
    <message>
        <source>%1 is open in another tab. Close that tab or choose another name.</source>
        <translation>%1 открыт в другой вкладке. Закройте её или выберите другое имя.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Document has unsaved changes. Close anyway?</source>
        <translation>В документе есть несохранённые изменения. Всё равно закрыть?</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>Несохранённые изменения</translation>
    </message>
    <message numerus="yes">
        <source>%n document(s) have unsaved changes. Save before closing?</source>
        <translation>
            <numerusform>В %n документе есть несохранённые изменения. Сохранить перед закрытием?</numerusform>
            <numerusform>В %n документах есть несохранённые изменения. Сохранить перед закрытием?</numerusform>
            <numerusform>В %n документах есть несохранённые изменения. Сохранить перед закрытием?</numerusform>
        </translation>
    </message>
    <message>
        <source>Save failed</source>
        <translation>Ошибка сохранения</translation>
    </message>
    <message>
        <source>Could not write to disk.</source>
        <translation>Не удалось записать на диск.</translation>
    </message>
    <message>
        <source>Autosave failed: %1</source>
        <translation>Ошибка автосохранения: %1</translation>
    </message>
    <message>
        <source>Export to PDF</source>
        <translation>Экспорт в PDF</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Failed to write file: %1</source>
        <translation>Не удалось записать файл: %1</translation>
    </message>
    <message>
        <source>Failed to save the PDF</source>
        <translation>Не удалось сохранить PDF</translation>
    </message>
    <message>
        <source>Markdown preview is not available.</source>
        <translation>Предпросмотр Markdown недоступен.</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>On %1 the application previously terminated abnormally.

Open it anyway?</source>
        <translation>В прошлый раз на %1 приложение аварийно завершилось.

Всё равно открыть?</translation>
    </message>
    <message>
        <source>%1 looks like a binary file.

Open it as text anyway?</source>
        <translation>%1 похож на двоичный файл.

Всё равно открыть как текст?</translation>
    </message>
    <message>
        <source>Failed to open %1</source>
        <translation>Не удалось открыть %1</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Открытие %1…</translation>
    </message>
    <message>
        <source>Failed to open PDF: %1</source>
        <translation>Не удалось открыть PDF: %1</translation>
    </message>
    <message>
        <source>The PDF is protected by a password.
Password:</source>
        <translation>PDF защищён паролем.
Пароль:</translation>
    </message>
    <message>
        <source>The password is wrong. Try again.
Password:</source>
        <translation>Неверный пароль. Попробуйте ещё раз.
Пароль:</translation>
    </message>
    <message>
        <source>The PDF is protected by a password and cannot be opened: %1</source>
        <translation>PDF защищён паролем и не может быть открыт: %1</translation>
    </message>
    <message>
        <source>Opened folder: %1</source>
        <translation>Открыта папка: %1</translation>
    </message>
    <message>
        <source>Reopen with Encoding</source>
        <translation>Открыть заново в кодировке</translation>
    </message>
    <message>
        <source>Unsaved changes in %1 will be lost. Reopen it in %2?</source>
        <translation>Несохранённые изменения в %1 будут потеряны. Открыть его заново в %2?</translation>
    </message>
    <message>
        <source>%1 cannot be read as %2.</source>
        <translation>%1 нельзя прочитать как %2.</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>%1 · not decoded</source>
        <translation>%1 · не декодирован</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Создать</translation>
    </message>
    <message>
        <source>&amp;Open File...</source>
        <translation>&amp;Открыть файл...</translation>
    </message>
    <message>
        <source>Open &amp;Folder...</source>
        <translation>Открыть &amp;папку...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>Сохр&amp;анить</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Сохранить &amp;как...</translation>
    </message>
    <message>
        <source>Export to PDF…</source>
        <translation>Экспорт в PDF…</translation>
    </message>
    <message>
        <source>&amp;New Window</source>
        <translation>Но&amp;вое окно</translation>
    </message>
    <message>
        <source>Associate File Types…</source>
        <translation>Сопоставить типы файлов…</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;Project</source>
        <translation>&amp;Проект</translation>
    </message>
    <message>
        <source>&amp;New Project…</source>
        <translation>&amp;Новый проект…</translation>
    </message>
    <message>
        <source>&amp;Open Project…</source>
        <translation>&amp;Открыть проект…</translation>
    </message>
    <message>
        <source>&amp;Close Project</source>
        <translation>&amp;Закрыть проект</translation>
    </message>
    <message>
        <source>Close O&amp;ther Projects</source>
        <translation>Закрыть &amp;другие проекты</translation>
    </message>
    <message>
        <source>Close &amp;All Projects</source>
        <translation>Закрыть &amp;все проекты</translation>
    </message>
    <message>
        <source>Rena&amp;me Project…</source>
        <translation>Пере&amp;именовать проект…</translation>
    </message>
    <message>
        <source>Exclude from Microsoft Defender…</source>
        <translation>Исключить из Microsoft Defender…</translation>
    </message>
    <message>
        <source>Re&amp;build Content Index</source>
        <translation>Пере&amp;строить индекс содержимого</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Правка</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Вырезать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Выделить вс&amp;ё</translation>
    </message>
    <message>
        <source>&amp;Find...</source>
        <translation>&amp;Найти...</translation>
    </message>
    <message>
        <source>Find &amp;Next</source>
        <translation>Найти &amp;далее</translation>
    </message>
    <message>
        <source>Find Pre&amp;vious</source>
        <translation>Найти &amp;ранее</translation>
    </message>
    <message>
        <source>Next &amp;Occurrence</source>
        <translation>Следующее вхо&amp;ждение</translation>
    </message>
    <message>
        <source>Previous O&amp;ccurrence</source>
        <translation>Предыдущее в&amp;хождение</translation>
    </message>
    <message>
        <source>Go to Next Change</source>
        <translation>Перейти к следующему изменению</translation>
    </message>
    <message>
        <source>Go to Previous Change</source>
        <translation>Перейти к предыдущему изменению</translation>
    </message>
    <message>
        <source>Toggle &amp;Fold</source>
        <translation>Св&amp;ернуть/развернуть блок</translation>
    </message>
    <message>
        <source>Go to &amp;Matching Bracket</source>
        <translation>К парно&amp;й скобке</translation>
    </message>
    <message>
        <source>&amp;Expand Selection</source>
        <translation>Рас&amp;ширить выделение</translation>
    </message>
    <message>
        <source>Shrin&amp;k Selection</source>
        <translation>С&amp;узить выделение</translation>
    </message>
    <message>
        <source>Select &amp;Line</source>
        <translation>Выделить с&amp;троку</translation>
    </message>
    <message>
        <source>Find in &amp;Files...</source>
        <translation>Найти в &amp;файлах...</translation>
    </message>
    <message>
        <source>&amp;Replace...</source>
        <translation>&amp;Заменить...</translation>
    </message>
    <message>
        <source>Go to &amp;Line…</source>
        <translation>Перейти к &amp;строке…</translation>
    </message>
    <message>
        <source>Line Separators</source>
        <translation>Разделители строк</translation>
    </message>
    <message>
        <source>Windows (CRLF)</source>
        <translation>Windows (CRLF)</translation>
    </message>
    <message>
        <source>Unix (LF)</source>
        <translation>Unix (LF)</translation>
    </message>
    <message>
        <source>Mac (CR)</source>
        <translation>Mac (CR)</translation>
    </message>
    <message>
        <source>Encod&amp;ing</source>
        <translation>&amp;Кодировка</translation>
    </message>
    <message>
        <source>&amp;Reopen with Encoding</source>
        <translation>&amp;Открыть заново в кодировке</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>Toggle &amp;Side Bar</source>
        <translation>&amp;Боковая панель</translation>
    </message>
    <message>
        <source>Command &amp;Palette…</source>
        <translation>&amp;Палитра команд…</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>&amp;Source Control</source>
        <translation>&amp;Система контроля версий</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>Пр&amp;едпросмотр</translation>
    </message>
    <message>
        <source>Show LSP Diagnostics</source>
        <translation>Показывать диагностику LSP</translation>
    </message>
    <message>
        <source>Ligatures</source>
        <translation>Лигатуры</translation>
    </message>
    <message>
        <source>Refresh UE clangd Config</source>
        <translation>Обновить конфигурацию clangd для UE</translation>
    </message>
    <message>
        <source>Wrap Indent</source>
        <translation>Отступ переноса</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Same as Line</source>
        <translation>Как у строки</translation>
    </message>
    <message>
        <source>Deep</source>
        <translation>Увеличенный</translation>
    </message>
    <message>
        <source>&amp;Appearance</source>
        <translation>&amp;Оформление</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>Qel &amp;Help</source>
        <translation>&amp;Справка Qel</translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation>&amp;Сочетания клавиш</translation>
    </message>
    <message>
        <source>&amp;Troubleshooting</source>
        <translation>&amp;Устранение неполадок</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;О программе</translation>
    </message>
    <message>
        <source>Check for &amp;Updates…</source>
        <translation>Проверить &amp;обновления…</translation>
    </message>
    <message>
        <source>Slate</source>
        <translation>Сланец</translation>
    </message>
    <message>
        <source>Graphite</source>
        <translation>Графит</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Тёмная</translation>
    </message>
    <message>
        <source>Plugins loaded: %1</source>
        <translation>Загружено подключаемых модулей: %1</translation>
    </message>
    <message>
        <source>Search rules could not be read: %1:%2</source>
        <translation>Не удалось прочитать правила поиска: %1:%2</translation>
    </message>
    <message>
        <source>Search rules could not be read: %1 — %2</source>
        <translation>Не удалось прочитать правила поиска: %1 — %2</translation>
    </message>
    <message>
        <source>Could not create %1: %2</source>
        <translation>Не удалось создать %1: %2</translation>
    </message>
    <message>
        <source>Cannot save %1: no enabled plug-in writes .%2 files</source>
        <translation>Не удалось сохранить %1: ни один включённый плагин не записывает файлы .%2</translation>
    </message>
    <message>
        <source>LSP: clangd not found in PATH (&quot;%1&quot;) — diagnostics unavailable</source>
        <translation>LSP: clangd не найден в PATH (&quot;%1&quot;) — диагностика недоступна</translation>
    </message>
    <message>
        <source>LSP: compile_commands.json not found — diagnostics running in fallback mode (false positives/truncated errors possible); generate the database for accuracy</source>
        <translation>LSP: compile_commands.json не найден — диагностика работает в резервном режиме (возможны ложные срабатывания и неполные ошибки); создайте базу данных компиляции для точности</translation>
    </message>
    <message>
        <source>UE: .clangd is already up to date</source>
        <translation>UE: .clangd уже актуален</translation>
    </message>
    <message>
        <source>UE: .clangd generated from the UBT project — clangd is now accurate</source>
        <translation>UE: .clangd создан из проекта UBT — теперь clangd работает точно</translation>
    </message>
    <message>
        <source>UE project without VS project files — generate them (right-click the .uproject → Generate…), then retry</source>
        <translation>Проект UE без файлов проекта VS — создайте их (щелчок правой кнопкой по .uproject → Generate…), затем повторите</translation>
    </message>
    <message>
        <source>UE: failed to generate .clangd (parse/write error)</source>
        <translation>UE: не удалось создать .clangd (ошибка разбора или записи)</translation>
    </message>
    <message>
        <source>HEAD ↔ %1</source>
        <translation>HEAD ↔ %1</translation>
    </message>
    <message>
        <source>%1 ↔ Index</source>
        <translation>%1 ↔ Индекс</translation>
    </message>
    <message>
        <source>No version control provider</source>
        <translation>Нет модуля контроля версий</translation>
    </message>
    <message>
        <source>No folder open</source>
        <translation>Папка не открыта</translation>
    </message>
    <message>
        <source>Not a git repository</source>
        <translation>Не репозиторий git</translation>
    </message>
    <message>
        <source>No changes</source>
        <translation>Нет изменений</translation>
    </message>
    <message>
        <source>Committed</source>
        <translation>Коммит создан</translation>
    </message>
    <message>
        <source>Set git user.name and user.email to commit</source>
        <translation>Чтобы создать коммит, задайте user.name и user.email в git</translation>
    </message>
    <message>
        <source>Nothing staged to commit</source>
        <translation>Нет проиндексированных изменений для коммита</translation>
    </message>
    <message>
        <source>Commit failed</source>
        <translation>Не удалось создать коммит</translation>
    </message>
    <message>
        <source>Discard changes</source>
        <translation>Отменить изменения</translation>
    </message>
    <message>
        <source>Discard changes to %1? This cannot be undone.</source>
        <translation>Отменить изменения в %1? Это действие необратимо.</translation>
    </message>
    <message>
        <source>Discard failed</source>
        <translation>Не удалось отменить изменения</translation>
    </message>
    <message>
        <source>Discard all changes</source>
        <translation>Отменить все изменения</translation>
    </message>
    <message>
        <source>Discard changes to %1 file(s)? This cannot be undone.</source>
        <translation>Отменить изменения в файлах (%1)? Это действие необратимо.</translation>
    </message>
    <message>
        <source>%1 file(s) could not be discarded</source>
        <translation>Не удалось отменить изменения в файлах: %1</translation>
    </message>
    <message>
        <source>Failed to update .gitignore</source>
        <translation>Не удалось обновить .gitignore</translation>
    </message>
    <message>
        <source>Added %1 to .gitignore</source>
        <translation>%1 добавлен в .gitignore</translation>
    </message>
    <message>
        <source>File too large or missing for diff</source>
        <translation>Файл слишком велик для сравнения или отсутствует</translation>
    </message>
    <message>
        <source>Cannot read %1</source>
        <translation>Не удалось прочитать %1</translation>
    </message>
    <message>
        <source>Binary file — no text diff</source>
        <translation>Двоичный файл — текстового сравнения нет</translation>
    </message>
    <message>
        <source>Save the file to stage hunks</source>
        <translation>Сохраните файл, чтобы индексировать фрагменты</translation>
    </message>
    <message>
        <source>Discard hunk</source>
        <translation>Отменить фрагмент</translation>
    </message>
    <message>
        <source>Discard this hunk in %1? This cannot be undone.</source>
        <translation>Отменить этот фрагмент в %1? Это действие необратимо.</translation>
    </message>
    <message>
        <source>Could not apply hunk</source>
        <translation>Не удалось применить фрагмент</translation>
    </message>
    <message>
        <source>Could not reload %1 after discard — its tab may be stale</source>
        <translation>Не удалось перезагрузить %1 после отмены — вкладка может быть устаревшей</translation>
    </message>
    <message>
        <source>Change navigation is available in the text editor</source>
        <translation>Переход по изменениям доступен в текстовом редакторе</translation>
    </message>
    <message>
        <source>Change %1 of %2</source>
        <translation>Изменение %1 из %2</translation>
    </message>
    <message>
        <source>No changes in the file</source>
        <translation>В файле нет изменений</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Failed to read file: %1</source>
        <translation>Не удалось прочитать файл: %1</translation>
    </message>
    <message>
        <source>Extracting text…</source>
        <translation>Извлечение текста…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Extraction was stopped because another window needed the PDF plugin. Click Extract to try again.</source>
        <translation>Извлечение остановлено: модуль PDF понадобился другому окну. Нажмите «Извлечь», чтобы повторить.</translation>
    </message>
    <message numerus="yes">
        <source>The PDF has no text layer. Only its images will be extracted (%n page(s)).</source>
        <translation>
            <numerusform>В PDF нет текстового слоя. Будут извлечены только изображения (%n страница).</numerusform>
            <numerusform>В PDF нет текстового слоя. Будут извлечены только изображения (%n страницы).</numerusform>
            <numerusform>В PDF нет текстового слоя. Будут извлечены только изображения (%n страниц).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Extracted with %n warning(s).</source>
        <translation>
            <numerusform>Извлечено с %n предупреждением.</numerusform>
            <numerusform>Извлечено с %n предупреждениями.</numerusform>
            <numerusform>Извлечено с %n предупреждениями.</numerusform>
        </translation>
    </message>
    <message>
        <source>Microsoft Defender will not scan files in these folders. Searching them right after a restart becomes several times faster. Windows will ask for permission.

%1</source>
        <translation>Microsoft Defender не будет проверять файлы в этих папках. Поиск в них сразу после перезагрузки станет в несколько раз быстрее. Windows запросит разрешение.

%1</translation>
    </message>
    <message>
        <source>Exclude from Microsoft Defender</source>
        <translation>Исключить из проверки Microsoft Defender</translation>
    </message>
    <message>
        <source>Exclude</source>
        <translation>Исключить</translation>
    </message>
    <message>
        <source>Could not exclude from Microsoft Defender: %1. Exclusions may be blocked by a policy or by Tamper Protection.</source>
        <translation>Не удалось исключить из проверки Microsoft Defender: %1. Исключения могут запрещать политика или защита от подделки.</translation>
    </message>
    <message>
        <source>Excluded from Microsoft Defender: %1</source>
        <translation>Исключено из проверки Microsoft Defender: %1</translation>
    </message>
    <message>
        <source>&lt;b&gt;Qel&lt;/b&gt; v%1&lt;br&gt;Cross-platform extensible text editor.&lt;br&gt;</source>
        <translation>&lt;b&gt;Qel&lt;/b&gt; v%1&lt;br&gt;Кроссплатформенный расширяемый текстовый редактор.&lt;br&gt;</translation>
    </message>
    <message>
        <source>Built with Qt %1.</source>
        <translation>Собрано с Qt %1.</translation>
    </message>
    <message>
        <source>Copyright © Brenx. All rights reserved.</source>
        <translation>© Brenx. Все права защищены.</translation>
    </message>
    <message>
        <source>This program uses the Qt toolkit %1 under the terms of the GNU Lesser General Public License version 3 (LGPLv3). Qt is linked dynamically, and you may replace the Qt libraries shipped with this program with your own interface-compatible builds.&lt;br&gt;&lt;br&gt;Qt source code: %2&lt;br&gt;&lt;br&gt;Full licence texts are in the &lt;i&gt;licenses&lt;/i&gt; folder of this installation.</source>
        <translation>Программа использует библиотеку Qt %1 на условиях GNU Lesser General Public License версии 3 (LGPLv3). Qt подключается динамически, и вы можете заменить поставляемые с программой библиотеки Qt собственными совместимыми по интерфейсу сборками.&lt;br&gt;&lt;br&gt;Исходный код Qt: %2&lt;br&gt;&lt;br&gt;Полные тексты лицензий находятся в папке &lt;i&gt;licenses&lt;/i&gt; этой установки.</translation>
    </message>
    <message>
        <source>Third-Party Notices…</source>
        <translation>Сторонние компоненты…</translation>
    </message>
    <message>
        <source>LGPL Compliance…</source>
        <translation>Соблюдение LGPL…</translation>
    </message>
    <message>
        <source>Qt Sources</source>
        <translation>Исходники Qt</translation>
    </message>
    <message>
        <source>About Qel</source>
        <translation>О программе Qel</translation>
    </message>
    <message>
        <source>Document not found</source>
        <translation>Документ не найден</translation>
    </message>
    <message>
        <source>%1 is missing from this installation.</source>
        <translation>В этой установке нет файла %1.</translation>
    </message>
    <message>
        <source>Please ask for a copy at %1.</source>
        <translation>Запросите копию по адресу %1.</translation>
    </message>
    <message>
        <source>Update %1 ready</source>
        <translation>Обновление %1 готово</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfOpenFailure</name>
    <message>
        <source>%1 cannot be read</source>
        <translation>Не удаётся прочитать %1</translation>
    </message>
    <message>
        <source>%1 is not a PDF file</source>
        <translation>%1 — не PDF-файл</translation>
    </message>
    <message>
        <source>%1 is a PDF, but no PDF viewer is available to show it</source>
        <translation>%1 — PDF-файл, но нет средства просмотра PDF, чтобы его показать</translation>
    </message>
    <message>
        <source>%1 is encrypted</source>
        <translation>Файл %1 зашифрован</translation>
    </message>
    <message>
        <source>%1 is damaged</source>
        <translation>Файл %1 повреждён</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfPageList</name>
    <message>
        <source>Pages</source>
        <translation>Страницы</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfPropsPopover</name>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Автор</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Создан</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Изменён</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Страниц</translation>
    </message>
    <message>
        <source>Page size</source>
        <translation>Размер страницы</translation>
    </message>
    <message>
        <source>File size</source>
        <translation>Размер файла</translation>
    </message>
    <message>
        <source>PDF version</source>
        <translation>Версия PDF</translation>
    </message>
    <message>
        <source>Engine</source>
        <translation>Движок</translation>
    </message>
    <message>
        <source>Text layer</source>
        <translation>Текстовый слой</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Защита</translation>
    </message>
    <message>
        <source>DOCUMENT PROPERTIES</source>
        <translation>СВОЙСТВА ДОКУМЕНТА</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfToolbar</name>
    <message>
        <source>Previous page</source>
        <translation>Предыдущая страница</translation>
    </message>
    <message>
        <source>Next page</source>
        <translation>Следующая страница</translation>
    </message>
    <message>
        <source>Hand (pan)</source>
        <translation>Рука (прокрутка)</translation>
    </message>
    <message>
        <source>Search · Ctrl+F</source>
        <translation>Поиск · Ctrl+F</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation>Извлечь</translation>
    </message>
    <message>
        <source>Extract to editable view</source>
        <translation>Извлечь для правки</translation>
    </message>
    <message>
        <source>Extract with images</source>
        <translation>Извлечь с изображениями</translation>
    </message>
    <message>
        <source>&lt;span style=&quot;color:%1&quot;&gt;Qt PDF&lt;/span&gt; · text layer %2 &lt;span style=&quot;color:%3&quot;&gt;▾&lt;/span&gt;</source>
        <translation>&lt;span style=&quot;color:%1&quot;&gt;Qt PDF&lt;/span&gt; · текстовый слой %2 &lt;span style=&quot;color:%3&quot;&gt;▾&lt;/span&gt;</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfViewerWidget</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>%1 of %2 · page %3</source>
        <translation>%1 из %2 · стр. %3</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Поиск…</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Нет результатов</translation>
    </message>
    <message>
        <source>scanned — text layer unavailable</source>
        <translation>скан — текстового слоя нет</translation>
    </message>
</context>
<context>
    <name>qel_app::PluginsPanel</name>
    <message>
        <source>Plugins</source>
        <translation>Подключаемые модули</translation>
    </message>
    <message>
        <source>SANDBOXED  ·  WASM · isolated</source>
        <translation>В ПЕСОЧНИЦЕ  ·  WASM · изолированные</translation>
    </message>
    <message>
        <source>TRUSTED  ·  native · C ABI v1</source>
        <translation>ДОВЕРЕННЫЕ  ·  нативные · C ABI v1</translation>
    </message>
    <message>
        <source>WASM tier not available yet</source>
        <translation>Уровень WASM пока недоступен</translation>
    </message>
    <message>
        <source>No plugins loaded</source>
        <translation>Подключаемые модули не загружены</translation>
    </message>
    <message>
        <source>core</source>
        <translation>ядро</translation>
    </message>
</context>
<context>
    <name>qel_app::ProjectSearchFile</name>
    <message>
        <source>Could not create the folder %1</source>
        <translation>Не удалось создать папку %1</translation>
    </message>
</context>
<context>
    <name>qel_app::ProjectTreePanel</name>
    <message>
        <source>Folders</source>
        <translation>Папки</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Projects Menu</source>
        <translation>Меню проектов</translation>
    </message>
    <message>
        <source>Collapse All</source>
        <translation>Свернуть все</translation>
    </message>
    <message>
        <source>The project has no folders. Add one from the list below: its context menu → “Add Folder to Project”.</source>
        <translation>В проекте нет папок. Добавьте папку из списка ниже: её контекстное меню → «Добавить папку в проект».</translation>
    </message>
    <message>
        <source>No folders open yet.</source>
        <translation>Папки пока не открыты.</translation>
    </message>
    <message>
        <source>Open Folder…</source>
        <translation>Открыть папку…</translation>
    </message>
    <message>
        <source>Open Project…</source>
        <translation>Открыть проект…</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Проекты</translation>
    </message>
    <message>
        <source>The project file is not being written. The folders shown here differ from the file.</source>
        <translation>Файл проекта не записывается. Папки, показанные здесь, отличаются от файла.</translation>
    </message>
    <message>
        <source>Project Menu</source>
        <translation>Меню проекта</translation>
    </message>
    <message>
        <source>Rename Project…</source>
        <translation>Переименовать проект…</translation>
    </message>
    <message>
        <source>Search Settings…</source>
        <translation>Настройки поиска…</translation>
    </message>
    <message>
        <source>Exclude from Microsoft Defender…</source>
        <translation>Исключить из Microsoft Defender…</translation>
    </message>
    <message>
        <source>Close Project</source>
        <translation>Закрыть проект</translation>
    </message>
    <message>
        <source>Make Active Folder</source>
        <translation>Сделать активной папкой</translation>
    </message>
    <message>
        <source>Remove Folder</source>
        <translation>Убрать папку</translation>
    </message>
    <message>
        <source>Remove Folder from Project</source>
        <translation>Убрать папку из проекта</translation>
    </message>
    <message>
        <source>Add Folder to Project</source>
        <translation>Добавить папку в проект</translation>
    </message>
</context>
<context>
    <name>qel_app::QuarantineBanner</name>
    <message>
        <source>Restore Anyway</source>
        <translation>Всё равно восстановить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>%1 not opened: the app crashed on it</source>
        <translation>Файл %1 не открыт: на нём программа аварийно завершилась</translation>
    </message>
    <message>
        <source>%1 not opened: looks binary, and no plugin accepts it</source>
        <translation>Файл %1 не открыт: похож на двоичный, и ни один плагин его не принимает</translation>
    </message>
    <message>
        <source>Unsaved changes to %1 not restored: the app crashed on them</source>
        <translation>Несохранённые изменения %1 не восстановлены: на них программа аварийно завершилась</translation>
    </message>
</context>
<context>
    <name>qel_app::RecentMenuItem</name>
    <message>
        <source>Missing on disk</source>
        <translation>Нет на диске</translation>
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
<context>
    <name>qel_app::RichDialogCard</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>qel_app::RichEditorWidget</name>
    <message>
        <source>Edit metadata (description)</source>
        <translation>Изменить метаданные (описание)</translation>
    </message>
    <message>
        <source>Loading book… %v / %m</source>
        <translation>Загрузка книги… %v / %m</translation>
    </message>
    <message>
        <source>Back to document</source>
        <translation>Вернуться к документу</translation>
    </message>
    <message>
        <source>Answer the recovery banner before saving</source>
        <translation>Перед сохранением ответьте на панель восстановления</translation>
    </message>
    <message>
        <source>Cannot save %1: no enabled plug-in writes .%2 files</source>
        <translation>Не удалось сохранить %1: ни один включённый плагин не записывает файлы .%2</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>Сохранение %1…</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Нет результатов</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>Совпадений: %1</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>Paragraph style</source>
        <translation>Стиль абзаца</translation>
    </message>
    <message>
        <source>Body</source>
        <translation>Основной текст</translation>
    </message>
    <message>
        <source>Heading 1</source>
        <translation>Заголовок 1</translation>
    </message>
    <message>
        <source>Heading 2</source>
        <translation>Заголовок 2</translation>
    </message>
    <message>
        <source>Heading 3</source>
        <translation>Заголовок 3</translation>
    </message>
    <message>
        <source>Heading 4</source>
        <translation>Заголовок 4</translation>
    </message>
    <message>
        <source>Heading 5</source>
        <translation>Заголовок 5</translation>
    </message>
    <message>
        <source>Heading 6</source>
        <translation>Заголовок 6</translation>
    </message>
    <message>
        <source>Quote</source>
        <translation>Цитата</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>Полужирный</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>Курсив</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>Подчёркнутый</translation>
    </message>
    <message>
        <source>Strikethrough</source>
        <translation>Зачёркнутый</translation>
    </message>
    <message>
        <source>Bullet list</source>
        <translation>Маркированный список</translation>
    </message>
    <message>
        <source>Numbered list</source>
        <translation>Нумерованный список</translation>
    </message>
    <message>
        <source>Align left</source>
        <translation>По левому краю</translation>
    </message>
    <message>
        <source>Align centre</source>
        <translation>По центру</translation>
    </message>
    <message>
        <source>Align right</source>
        <translation>По правому краю</translation>
    </message>
    <message>
        <source>Justify</source>
        <translation>По ширине</translation>
    </message>
    <message>
        <source>Link… · Ctrl+K</source>
        <translation>Ссылка… · Ctrl+K</translation>
    </message>
    <message>
        <source>Image…</source>
        <translation>Изображение…</translation>
    </message>
    <message>
        <source>The metadata is not well-formed XML (line %1: %2)</source>
        <translation>Метаданные — некорректный XML (строка %1: %2)</translation>
    </message>
</context>
<context>
    <name>qel_app::ScanStatusSegment</name>
    <message>
        <source>Background work on folders</source>
        <translation>Фоновая работа с папками</translation>
    </message>
    <message>
        <source>Index: finishing</source>
        <translation>Индекс: завершение</translation>
    </message>
    <message>
        <source>Content index: %1 · writing the report</source>
        <translation>Индекс содержимого: %1 · запись отчёта</translation>
    </message>
    <message>
        <source>Index %1 %</source>
        <translation>Индекс %1 %</translation>
    </message>
    <message>
        <source>Content index: %1 · files %2 of %3 · %4 of %5 MB</source>
        <translation>Индекс содержимого: %1 · файлы %2 из %3 · %4 из %5 МБ</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>%1 of %2 · %3</source>
        <translation>%1 из %2 · %3</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Папки</translation>
    </message>
    <message>
        <source>Checking the file list · %1 of ~%2</source>
        <translation>Проверка списка файлов · %1 из ~%2</translation>
    </message>
    <message>
        <source>Checking the file list · %1</source>
        <translation>Проверка списка файлов · %1</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>В очереди</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchFilterMenu</name>
    <message>
        <source>! before a pattern — exclude</source>
        <translation>! перед шаблоном — исключить</translation>
    </message>
    <message>
        <source>Exclude %1</source>
        <translation>Исключить %1</translation>
    </message>
    <message>
        <source>Include %1</source>
        <translation>Включить %1</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Языки</translation>
    </message>
    <message>
        <source>Purpose</source>
        <translation>Назначение</translation>
    </message>
    <message>
        <source>Yours</source>
        <translation>Ваши</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Проект</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchFragment</name>
    <message>
        <source>Previous match</source>
        <translation>Предыдущее совпадение</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>Следующее совпадение</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>File unavailable</source>
        <translation>Файл недоступен</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchHistoryMenu</name>
    <message>
        <source>Recent searches</source>
        <translation>Недавние поиски</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>↑ ↓ — select · Enter — search · Del — remove</source>
        <translation>↑ ↓ — выбрать · Enter — искать · Del — удалить</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchRuleFiles</name>
    <message>
        <source>The file is not a regular file</source>
        <translation>Это не обычный файл</translation>
    </message>
    <message>
        <source>The file is larger than 1 MB</source>
        <translation>Файл больше 1 МБ</translation>
    </message>
    <message>
        <source>The file does not hold a JSON object</source>
        <translation>В файле нет объекта JSON</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchRules</name>
    <message>
        <source>%1:%2 could not be read</source>
        <translation>Не удалось прочитать %1:%2</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>Не удалось прочитать %1: %2</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchRulesBlocks</name>
    <message>
        <source>Rules for all folders</source>
        <translation>Правила для всех папок</translation>
    </message>
    <message>
        <source>Respect .gitignore</source>
        <translation>Учитывать .gitignore</translation>
    </message>
    <message>
        <source>Nested .gitignore files and .git/info/exclude too</source>
        <translation>А также вложенные файлы .gitignore и .git/info/exclude</translation>
    </message>
    <message>
        <source>Exclude</source>
        <translation>Исключить</translation>
    </message>
    <message>
        <source>Syntax</source>
        <translation>Синтаксис</translation>
    </message>
    <message>
        <source>One .gitignore pattern per line</source>
        <translation>По одному шаблону .gitignore в строке</translation>
    </message>
    <message>
        <source>Open as File</source>
        <translation>Открыть как файл</translation>
    </message>
    <message>
        <source>Save as Default</source>
        <translation>Сохранить по умолчанию</translation>
    </message>
    <message>
        <source>Restore Default</source>
        <translation>Восстановить по умолчанию</translation>
    </message>
    <message>
        <source>Reset to Factory</source>
        <translation>Заводские настройки</translation>
    </message>
    <message>
        <source>The file changed on disk</source>
        <translation>Файл изменился на диске</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Загрузить</translation>
    </message>
    <message>
        <source>Keep Mine</source>
        <translation>Оставить мои</translation>
    </message>
    <message>
        <source>%1:%2 — %3</source>
        <translation>%1:%2 — %3</translation>
    </message>
    <message>
        <source>%1 could not be written.</source>
        <translation>Не удалось записать %1.</translation>
    </message>
    <message>
        <source>The current rules will be replaced.</source>
        <translation>Текущие правила будут заменены.</translation>
    </message>
    <message>
        <source>File sets</source>
        <translation>Наборы файлов</translation>
    </message>
    <message>
        <source>For the search filter and project rules</source>
        <translation>Для фильтра поиска и правил проектов</translation>
    </message>
    <message>
        <source>Patterns, one per line</source>
        <translation>Шаблоны, по одному в строке</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Restore Built-in</source>
        <translation>Восстановить встроенный</translation>
    </message>
    <message>
        <source>edited</source>
        <translation>изменён</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Языки</translation>
    </message>
    <message>
        <source>Purpose</source>
        <translation>Назначение</translation>
    </message>
    <message>
        <source>Yours</source>
        <translation>Ваши</translation>
    </message>
    <message>
        <source>A set with this name exists</source>
        <translation>Набор с таким именем уже есть</translation>
    </message>
    <message>
        <source>New set</source>
        <translation>Новый набор</translation>
    </message>
    <message>
        <source>Set name</source>
        <translation>Имя набора</translation>
    </message>
    <message>
        <source>%1 (copy)</source>
        <translation>%1 (копия)</translation>
    </message>
</context>
<context>
    <name>qel_app::SettingsView</name>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Interface language</source>
        <translation>Язык интерфейса</translation>
    </message>
    <message>
        <source>Menus, dialogs and messages</source>
        <translation>Меню, диалоги и сообщения</translation>
    </message>
    <message>
        <source>The new language applies after a restart</source>
        <translation>Новый язык вступит в силу после перезапуска</translation>
    </message>
    <message>
        <source>Restart now</source>
        <translation>Перезапустить</translation>
    </message>
    <message>
        <source>Theme and appearance</source>
        <translation>Тема и внешний вид</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Тёмная</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Тема</translation>
    </message>
    <message>
        <source>Light or dark</source>
        <translation>Светлая или тёмная</translation>
    </message>
    <message>
        <source>Slate</source>
        <translation>Slate</translation>
    </message>
    <message>
        <source>Graphite</source>
        <translation>Graphite</translation>
    </message>
    <message>
        <source>Style variant</source>
        <translation>Вариант стиля</translation>
    </message>
    <message>
        <source>Slate — calm and native · Graphite — dense and fast</source>
        <translation>Slate — спокойный и привычный · Graphite — плотный и быстрый</translation>
    </message>
    <message>
        <source>Comfortable</source>
        <translation>Просторная</translation>
    </message>
    <message>
        <source>Dense</source>
        <translation>Плотная</translation>
    </message>
    <message>
        <source>Interface density</source>
        <translation>Плотность интерфейса</translation>
    </message>
    <message>
        <source>Accent color</source>
        <translation>Акцентный цвет</translation>
    </message>
    <message>
        <source>Editor · code</source>
        <translation>Редактор · код</translation>
    </message>
    <message>
        <source>Font family</source>
        <translation>Семейство шрифта</translation>
    </message>
    <message>
        <source>pt</source>
        <translation>пт</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Line height</source>
        <translation>Высота строки</translation>
    </message>
    <message>
        <source>Interface · menus, tabs, status bar</source>
        <translation>Интерфейс · меню, вкладки, строка состояния</translation>
    </message>
    <message>
        <source>Side panels · tree, Source Control</source>
        <translation>Боковые панели · дерево, контроль версий</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Отображение</translation>
    </message>
    <message>
        <source>Line numbers</source>
        <translation>Номера строк</translation>
    </message>
    <message>
        <source>Current line highlight</source>
        <translation>Подсветка текущей строки</translation>
    </message>
    <message>
        <source>Wrap long lines</source>
        <translation>Переносить длинные строки</translation>
    </message>
    <message>
        <source>Word wrap</source>
        <translation>Перенос по словам</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Selection only</source>
        <translation>Только в выделении</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>Show whitespace characters</source>
        <translation>Показывать пробельные символы</translation>
    </message>
    <message>
        <source>Line ending markers</source>
        <translation>Маркеры концов строк</translation>
    </message>
    <message>
        <source>CR, LF and CRLF are drawn as different arrows</source>
        <translation>CR, LF и CRLF рисуются разными стрелками</translation>
    </message>
    <message>
        <source>Code folding markers</source>
        <translation>Маркеры свёртки кода</translation>
    </message>
    <message>
        <source>Column grid for wide characters</source>
        <translation>Сетка колонок для широких символов</translation>
    </message>
    <message>
        <source>CJK characters and emoji occupy a whole number of columns</source>
        <translation>Символы CJK и эмодзи занимают целое число колонок</translation>
    </message>
    <message>
        <source>px</source>
        <translation>пикс.</translation>
    </message>
    <message>
        <source>Caret width</source>
        <translation>Ширина курсора</translation>
    </message>
    <message>
        <source>Indentation</source>
        <translation>Отступы</translation>
    </message>
    <message>
        <source>Tabs</source>
        <translation>Табуляция</translation>
    </message>
    <message>
        <source>Spaces</source>
        <translation>Пробелы</translation>
    </message>
    <message>
        <source>Indent type</source>
        <translation>Тип отступа</translation>
    </message>
    <message>
        <source>Indent size</source>
        <translation>Размер отступа</translation>
    </message>
    <message>
        <source>Tab width in columns</source>
        <translation>Ширина табуляции в колонках</translation>
    </message>
    <message>
        <source>Auto-detect from open file</source>
        <translation>Определять по открытому файлу</translation>
    </message>
    <message>
        <source>Guess type and width from content</source>
        <translation>Угадывать тип и ширину по содержимому</translation>
    </message>
    <message>
        <source>Auto-indent new line</source>
        <translation>Автоотступ новой строки</translation>
    </message>
    <message>
        <source>Encoding and format</source>
        <translation>Кодировка и формат</translation>
    </message>
    <message>
        <source>Encoding for new documents</source>
        <translation>Кодировка новых документов</translation>
    </message>
    <message>
        <source>Line ending</source>
        <translation>Конец строки</translation>
    </message>
    <message>
        <source>EOL</source>
        <translation>EOL</translation>
    </message>
    <message>
        <source>MiB</source>
        <translation>МиБ</translation>
    </message>
    <message>
        <source>Large file threshold</source>
        <translation>Порог большого файла</translation>
    </message>
    <message>
        <source>Above this — LargeText mode (mmap)</source>
        <translation>Выше — режим LargeText (mmap)</translation>
    </message>
    <message>
        <source>Recent files</source>
        <translation>Недавние файлы</translation>
    </message>
    <message>
        <source>files</source>
        <translation>файлов</translation>
    </message>
    <message>
        <source>&quot;Open Recent&quot; list length</source>
        <translation>Длина списка «Недавние»</translation>
    </message>
    <message>
        <source>How many files to keep in File → Open Recent. 0 disables history.</source>
        <translation>Сколько файлов хранить в Файл → Недавние. 0 отключает историю.</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Сеанс</translation>
    </message>
    <message>
        <source>Restore tabs on startup</source>
        <translation>Восстанавливать вкладки при запуске</translation>
    </message>
    <message>
        <source>Reopen files that were open at last close. Only the main window remembers its session.</source>
        <translation>Открывать файлы, открытые при последнем закрытии. Сеанс запоминает только главное окно.</translation>
    </message>
    <message>
        <source>Keep unsaved changes</source>
        <translation>Сохранять несохранённые изменения</translation>
    </message>
    <message>
        <source>Unsaved changes and Untitled documents come back after any close, crash or restart.</source>
        <translation>Несохранённые изменения и безымянные документы возвращаются после любого закрытия, сбоя или перезапуска.</translation>
    </message>
    <message>
        <source>s</source>
        <translation>с</translation>
    </message>
    <message>
        <source>Autosave</source>
        <translation>Автосохранение</translation>
    </message>
    <message>
        <source>At a fixed interval</source>
        <translation>С постоянным интервалом</translation>
    </message>
    <message>
        <source>File watching</source>
        <translation>Отслеживание файлов</translation>
    </message>
    <message>
        <source>Watch for external file changes</source>
        <translation>Следить за внешними изменениями файлов</translation>
    </message>
    <message>
        <source>Offer to reload when a file changes on disk</source>
        <translation>Предлагать перезагрузку, когда файл меняется на диске</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Производительность</translation>
    </message>
    <message>
        <source>Large file index cache</source>
        <translation>Кэш индекса больших файлов</translation>
    </message>
    <message>
        <source>Speeds up reopening</source>
        <translation>Ускоряет повторное открытие</translation>
    </message>
    <message>
        <source>Project cache limit</source>
        <translation>Лимит кэша проекта</translation>
    </message>
    <message>
        <source>Per project, in its .qel folder</source>
        <translation>На проект, в его папке .qel</translation>
    </message>
    <message>
        <source>Document cache limit</source>
        <translation>Лимит кэша документов</translation>
    </message>
    <message>
        <source>For files outside any project</source>
        <translation>Для файлов вне проектов</translation>
    </message>
    <message>
        <source>Search index cache limit</source>
        <translation>Лимит кэша поискового индекса</translation>
    </message>
    <message>
        <source>For folders outside any project</source>
        <translation>Для папок вне проектов</translation>
    </message>
    <message>
        <source>lines</source>
        <translation>строк</translation>
    </message>
    <message>
        <source>Cache documents longer than</source>
        <translation>Кэшировать документы длиннее</translation>
    </message>
    <message>
        <source>Shorter documents are not cached</source>
        <translation>Более короткие документы не кэшируются</translation>
    </message>
    <message>
        <source>Document cache</source>
        <translation>Кэш документов</translation>
    </message>
    <message>
        <source>Clear document cache</source>
        <translation>Очистить кэш документов</translation>
    </message>
    <message>
        <source>Defaults</source>
        <translation>По умолчанию</translation>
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
        <source>Regular expressions</source>
        <translation>Регулярные выражения</translation>
    </message>
    <message>
        <source>Automatically switch search scope</source>
        <translation>Автоматически переключать область поиска</translation>
    </message>
    <message>
        <source>Wrap search</source>
        <translation>Искать по кругу</translation>
    </message>
    <message>
        <source>Highlight all matches</source>
        <translation>Подсвечивать все совпадения</translation>
    </message>
    <message>
        <source>Keep search history between sessions</source>
        <translation>Хранить историю поиска между сеансами</translation>
    </message>
    <message>
        <source>Exclude added folders and projects from Microsoft Defender automatically</source>
        <translation>Автоматически исключать добавленные папки и проекты из Microsoft Defender</translation>
    </message>
    <message>
        <source>Check Exclusions</source>
        <translation>Проверить исключения</translation>
    </message>
    <message>
        <source>Microsoft Defender exclusions</source>
        <translation>Исключения Microsoft Defender</translation>
    </message>
    <message>
        <source>Content index</source>
        <translation>Индекс содержимого</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Indexes and file lists take %1</source>
        <translation>Индексы и списки файлов занимают %1</translation>
    </message>
    <message>
        <source>Rules of a single project: the project&apos;s … menu → Search Settings…</source>
        <translation>Правила одного проекта: меню … проекта → Настройки поиска…</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Макет</translation>
    </message>
    <message>
        <source>Page width</source>
        <translation>Ширина страницы</translation>
    </message>
    <message>
        <source>Default zoom</source>
        <translation>Масштаб по умолчанию</translation>
    </message>
    <message>
        <source>Reading colors</source>
        <translation>Цвета чтения</translation>
    </message>
    <message>
        <source>Match theme</source>
        <translation>Как в теме</translation>
    </message>
    <message>
        <source>Paper</source>
        <translation>Бумага</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Набор</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>Текущая версия</translation>
    </message>
    <message>
        <source>Last checked</source>
        <translation>Последняя проверка</translation>
    </message>
    <message>
        <source>Automatic updates</source>
        <translation>Автоматические обновления</translation>
    </message>
    <message>
        <source>Automatically check for and download updates</source>
        <translation>Автоматически проверять и скачивать обновления</translation>
    </message>
    <message>
        <source>Installing always requires confirmation</source>
        <translation>Установка всегда требует подтверждения</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>День</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Check frequency</source>
        <translation>Частота проверки</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Проверка…</translation>
    </message>
    <message>
        <source>Downloading… %1%</source>
        <translation>Загрузка… %1%</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>Проверить сейчас</translation>
    </message>
    <message>
        <source>never checked</source>
        <translation>ещё не проверялось</translation>
    </message>
    <message>
        <source>version %1 requires %2 or later</source>
        <translation>версия %1 требует %2 или новее</translation>
    </message>
    <message>
        <source>version %1 available</source>
        <translation>доступна версия %1</translation>
    </message>
    <message>
        <source>version %1 ready to install</source>
        <translation>версия %1 готова к установке</translation>
    </message>
    <message>
        <source>check failed</source>
        <translation>проверка не удалась</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Внешний вид</translation>
    </message>
    <message>
        <source>Fonts</source>
        <translation>Шрифты</translation>
    </message>
    <message>
        <source>Editor</source>
        <translation>Редактор</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Reading and documents</source>
        <translation>Чтение и документы</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Обновления</translation>
    </message>
    <message>
        <source>Search settings…</source>
        <translation>Поиск настроек…</translation>
    </message>
    <message>
        <source>Reset section</source>
        <translation>Сбросить раздел</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Exclusion list updated</source>
        <translation>Список исключений обновлён</translation>
    </message>
    <message>
        <source>Could not read the exclusion list</source>
        <translation>Не удалось прочитать список исключений</translation>
    </message>
</context>
<context>
    <name>qel_app::SourceControlPanel</name>
    <message>
        <source>SOURCE CONTROL</source>
        <translation>СИСТЕМА КОНТРОЛЯ ВЕРСИЙ</translation>
    </message>
    <message>
        <source>✓  Commit</source>
        <translation>✓  Зафиксировать</translation>
    </message>
    <message>
        <source>Message (Ctrl+Enter to commit on %1)</source>
        <translation>Сообщение (Ctrl+Enter — фиксация в %1)</translation>
    </message>
    <message>
        <source>Unstage All</source>
        <translation>Убрать всё из индекса</translation>
    </message>
    <message>
        <source>Stage All</source>
        <translation>Добавить всё в индекс</translation>
    </message>
    <message>
        <source>Discard All Changes</source>
        <translation>Отменить все изменения</translation>
    </message>
    <message>
        <source>Unstage Changes</source>
        <translation>Убрать из индекса</translation>
    </message>
    <message>
        <source>Open Changes</source>
        <translation>Открыть изменения</translation>
    </message>
    <message>
        <source>Stage Changes</source>
        <translation>Добавить в индекс</translation>
    </message>
    <message>
        <source>Add to .gitignore</source>
        <translation>Добавить в .gitignore</translation>
    </message>
    <message>
        <source>Discard Changes</source>
        <translation>Отменить изменения</translation>
    </message>
</context>
<context>
    <name>qel_app::TextView</name>
    <message>
        <source>Go To Line</source>
        <translation>Перейти к строке</translation>
    </message>
    <message>
        <source>Line:</source>
        <translation>Строка:</translation>
    </message>
</context>
<context>
    <name>qel_app::ZoomControl</name>
    <message>
        <source>Zoom out · Ctrl −</source>
        <translation>Уменьшить · Ctrl −</translation>
    </message>
    <message>
        <source>Zoom in · Ctrl +</source>
        <translation>Увеличить · Ctrl +</translation>
    </message>
    <message>
        <source>Zoom level</source>
        <translation>Масштаб</translation>
    </message>
</context>
<context>
    <name>qel_app::ZoomMenu</name>
    <message>
        <source>Zoom in</source>
        <translation>Увеличить</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>Actual size</source>
        <translation>Реальный размер</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>По ширине</translation>
    </message>
    <message>
        <source>Whole page</source>
        <translation>Страница целиком</translation>
    </message>
    <message>
        <source>Ctrl + wheel — smooth zoom · 50–400%</source>
        <translation>Ctrl + колесо — плавный масштаб · 50–400%</translation>
    </message>
</context>
<context>
    <name>qel_app::help::HelpWindow</name>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Concept</source>
        <translation>Понятие</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>Задача</translation>
    </message>
    <message>
        <source>Reference</source>
        <translation>Справочник</translation>
    </message>
    <message>
        <source>Applies to</source>
        <translation>Относится к</translation>
    </message>
    <message>
        <source>Modes</source>
        <translation>Режимы</translation>
    </message>
    <message>
        <source>updated %1</source>
        <translation>обновлено %1</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <comment>the format of an article&apos;s update date</comment>
        <translation>dd.MM.yyyy</translation>
    </message>
    <message>
        <source>Nothing found for “%1”</source>
        <translation>Ничего не найдено по запросу «%1»</translation>
    </message>
    <message>
        <source>Articles: %1 · matches: %2</source>
        <translation>Статей: %1 · совпадений: %2</translation>
    </message>
    <message>
        <source>Help — Qel</source>
        <translation>Справка — Qel</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Вперёд</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Содержание</translation>
    </message>
    <message>
        <source>Search help</source>
        <translation>Поиск по справке</translation>
    </message>
    <message>
        <source>Type at least two characters</source>
        <translation>Введите не менее двух символов</translation>
    </message>
    <message>
        <source>Article not found</source>
        <translation>Статья не найдена</translation>
    </message>
    <message>
        <source>The link leads to %1, and this help has no such article.</source>
        <translation>Ссылка ведёт на %1, но такой статьи в справке нет.</translation>
    </message>
</context>
<context>
    <name>qel_app::updates::UpdateDialog</name>
    <message>
        <source>Update</source>
        <translation>Обновление</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Проверка обновлений…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The latest version is already installed — %1.</source>
        <translation>Установлена последняя версия — %1.</translation>
    </message>
    <message>
        <source>Version %1 requires %2 or later.</source>
        <translation>Для версии %1 нужна система %2 или новее.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Version %1 is available · %2</source>
        <translation>Доступна версия %1 · %2</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Загрузить</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>Открыть страницу загрузки</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>Downloading version %1…</source>
        <translation>Загрузка версии %1…</translation>
    </message>
    <message>
        <source>Version %1 is ready to install. The application will close and start again automatically, already updated.</source>
        <translation>Версия %1 готова к установке. Приложение закроется и само запустится снова, уже обновлённым.</translation>
    </message>
    <message>
        <source>Install and Restart</source>
        <translation>Установить и перезапустить</translation>
    </message>
    <message>
        <source>Installation is already underway. The application will close shortly and start again automatically, already updated.</source>
        <translation>Установка уже идёт. Приложение скоро закроется и само запустится снова, уже обновлённым.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>qel_app::updates::UpdateService</name>
    <message>
        <source>Could not reach the update server (%1). Check your Internet connection and try again later.</source>
        <translation>Не удалось связаться с сервером обновлений (%1). Проверьте подключение к Интернету и повторите попытку позже.</translation>
    </message>
    <message>
        <source>no update server configured</source>
        <translation>сервер обновлений не задан</translation>
    </message>
    <message>
        <source>Could not read the update list (%1). Try checking for updates later.</source>
        <translation>Не удалось прочитать список обновлений (%1). Проверьте обновления позже.</translation>
    </message>
    <message>
        <source>Could not verify the update&apos;s authenticity, download cancelled. Try checking for updates later.</source>
        <translation>Не удалось проверить подлинность обновления, загрузка отменена. Проверьте обновления позже.</translation>
    </message>
    <message>
        <source>Could not start the download: the update details do not include a file address. Check for updates again.</source>
        <translation>Не удалось начать загрузку: в сведениях об обновлении нет адреса файла. Проверьте обновления ещё раз.</translation>
    </message>
    <message>
        <source>Could not create the download folder. Check the free disk space and permissions.</source>
        <translation>Не удалось создать папку загрузки. Проверьте свободное место на диске и права доступа.</translation>
    </message>
    <message>
        <source>Could not write the file to the download folder. Check the free disk space and permissions.</source>
        <translation>Не удалось записать файл в папку загрузки. Проверьте свободное место на диске и права доступа.</translation>
    </message>
    <message>
        <source>The downloaded file turned out to be larger than expected, download stopped. Try again later.</source>
        <translation>Загружаемый файл оказался больше ожидаемого, загрузка остановлена. Повторите попытку позже.</translation>
    </message>
    <message>
        <source>Could not write the update to disk. Check that there is enough free space.</source>
        <translation>Не удалось записать обновление на диск. Проверьте, достаточно ли свободного места.</translation>
    </message>
    <message>
        <source>The download stalled and was stopped. Check your Internet connection and try again.</source>
        <translation>Загрузка зависла и была остановлена. Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>The download did not finish (%1). Check your Internet connection and try again.</source>
        <translation>Загрузка не завершилась (%1). Проверьте подключение к Интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>The downloaded file has the wrong size. Try downloading it again.</source>
        <translation>Загруженный файл имеет неверный размер. Попробуйте загрузить его ещё раз.</translation>
    </message>
    <message>
        <source>The downloaded update failed its integrity check. Try downloading it again.</source>
        <translation>Загруженное обновление не прошло проверку целостности. Попробуйте загрузить его ещё раз.</translation>
    </message>
    <message>
        <source>Could not finish writing the update. Check the free disk space and try again.</source>
        <translation>Не удалось завершить запись обновления. Проверьте свободное место на диске и повторите попытку.</translation>
    </message>
    <message>
        <source>Could not verify the update&apos;s authenticity, the file was deleted. Download the update again.</source>
        <translation>Не удалось проверить подлинность обновления, файл удалён. Загрузите обновление ещё раз.</translation>
    </message>
    <message>
        <source>Installation did not finish with the application closing as expected. The installer may have hit an error or may still be running in the background. Check the version (Help → About) and, if the update was not applied, try installing it again.</source>
        <translation>Установка не завершилась закрытием приложения, как ожидалось. Возможно, установщик столкнулся с ошибкой или ещё работает в фоне. Проверьте версию (Справка → О программе) и, если обновление не применилось, попробуйте установить его ещё раз.</translation>
    </message>
</context>
</TS>
