<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>RichWarnings</name>
    <message numerus="yes">
        <source>%n inline image(s) were skipped.</source>
        <translation>
            <numerusform>%n inline image was skipped.</numerusform>
            <numerusform>%n inline images were skipped.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::CsvTableWidget</name>
    <message numerus="yes">
        <source>Showing the first %n rows</source>
        <translation>
            <numerusform>Showing the first %n row</numerusform>
            <numerusform>Showing the first %n rows</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::DiffPeekPopover</name>
    <message numerus="yes">
        <source>+%n more line(s)</source>
        <translation>
            <numerusform>+%n more line</numerusform>
            <numerusform>+%n more lines</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>added %n line(s) · Revert removes them</source>
        <translation>
            <numerusform>added %n line · Revert removes it</numerusform>
            <numerusform>added %n lines · Revert removes them</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>removed %n line(s) · Revert restores them</source>
        <translation>
            <numerusform>removed %n line · Revert restores it</numerusform>
            <numerusform>removed %n lines · Revert restores them</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::EditorFindSession</name>
    <message numerus="yes">
        <source>%1 of %Ln</source>
        <translation>
            <numerusform>%1 of %Ln</numerusform>
            <numerusform>%1 of %Ln</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln matches</source>
        <translation>
            <numerusform>%Ln match</numerusform>
            <numerusform>%Ln matches</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln in view</source>
        <translation>
            <numerusform>%Ln in view</numerusform>
            <numerusform>%Ln in view</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Replaced %Ln; more may remain</source>
        <translation>
            <numerusform>Replaced %Ln; more may remain</numerusform>
            <numerusform>Replaced %Ln; more may remain</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Replaced %Ln</source>
        <translation>
            <numerusform>Replaced %Ln</numerusform>
            <numerusform>Replaced %Ln</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::FileAssociationsDialog</name>
    <message numerus="yes">
        <source>Done: %n types registered.</source>
        <translation>
            <numerusform>Done: %n type registered.</numerusform>
            <numerusform>Done: %n types registered.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::FindInFilesDock</name>
    <message numerus="yes">
        <source>%1 and %n more are being checked — results may be incomplete</source>
        <translation>
            <numerusform>%1 and %n more is being checked — results may be incomplete</numerusform>
            <numerusform>%1 and %n more are being checked — results may be incomplete</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln file(s)</source>
        <translation>
            <numerusform>%1 of %Ln file</numerusform>
            <numerusform>%1 of %Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s)</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>in %Ln file(s)</source>
        <translation>
            <numerusform>in %Ln file</numerusform>
            <numerusform>in %Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Searching… %Ln match(es) · %1</source>
        <translation>
            <numerusform>Searching… %Ln match · %1</numerusform>
            <numerusform>Searching… %Ln matches · %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) %1 · %2 s</source>
        <translation>
            <numerusform>%Ln match %1 · %2 s</numerusform>
            <numerusform>%Ln matches %1 · %2 s</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped · %Ln match(es) %1</source>
        <translation>
            <numerusform>Stopped · %Ln match %1</numerusform>
            <numerusform>Stopped · %Ln matches %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · %n folder(s)</source>
        <translation>
            <numerusform>%1 · %n folder</numerusform>
            <numerusform>%1 · %n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %n set(s)</source>
        <translation>
            <numerusform>%1: %n set</numerusform>
            <numerusform>%1: %n sets</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Project: %n set(s)</source>
        <translation>
            <numerusform>Project: %n set</numerusform>
            <numerusform>Project: %n sets</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::FindInFilesWorker</name>
    <message numerus="yes">
        <source>The search stopped at the limit of %Ln matches</source>
        <translation>
            <numerusform>The search stopped at the limit of %Ln match</numerusform>
            <numerusform>The search stopped at the limit of %Ln matches</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) after line %L1 are not listed</source>
        <translation>
            <numerusform>%Ln match after line %L1 is not listed</numerusform>
            <numerusform>%Ln matches after line %L1 are not listed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folder(s) could not be read</source>
        <translation>
            <numerusform>%n folder could not be read</numerusform>
            <numerusform>%n folders could not be read</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::MainWindow</name>
    <message numerus="yes">
        <source>%n document(s) have unsaved changes. Save before closing?</source>
        <translation>
            <numerusform>%n document has unsaved changes. Save before closing?</numerusform>
            <numerusform>%n documents have unsaved changes. Save before closing?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The PDF has no text layer. Only its images will be extracted (%n page(s)).</source>
        <translation>
            <numerusform>The PDF has no text layer. Only its images will be extracted (%n page).</numerusform>
            <numerusform>The PDF has no text layer. Only its images will be extracted (%n pages).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Extracted with %n warning(s).</source>
        <translation>
            <numerusform>Extracted with %n warning.</numerusform>
            <numerusform>Extracted with %n warnings.</numerusform>
        </translation>
    </message>
</context>
</TS>
