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
</TS>
