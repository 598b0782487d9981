<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>EncodingNames</name>
    <message>
        <source>UTF-8 with BOM</source>
        <translation>UTF-8 con BOM</translation>
    </message>
</context>
<context>
    <name>FileAssociations</name>
    <message>
        <source>The tool “%1” was not found.</source>
        <translation>No se encontró la herramienta «%1».</translation>
    </message>
    <message>
        <source>Qel — text and document editor.</source>
        <translation>Qel — editor de textos y documentos.</translation>
    </message>
    <message>
        <source>Could not write associations (desktop entry).</source>
        <translation>No se pudieron escribir las asociaciones (archivo .desktop).</translation>
    </message>
    <message>
        <source>Could not set the default for project files (mimeapps.list).</source>
        <translation>No se pudo establecer la aplicación predeterminada para los archivos de proyecto (mimeapps.list).</translation>
    </message>
    <message>
        <source>Could not remove associations.</source>
        <translation>No se pudieron quitar las asociaciones.</translation>
    </message>
</context>
<context>
    <name>PluginRowInfo</name>
    <message>
        <source>syntax: %1</source>
        <translation>sintaxis: %1</translation>
    </message>
    <message>
        <source>version control</source>
        <translation>control de versiones</translation>
    </message>
    <message>
        <source>renderer</source>
        <translation>renderizador</translation>
    </message>
    <message>
        <source>tool</source>
        <translation>herramienta</translation>
    </message>
    <message>
        <source>theme</source>
        <translation>tema</translation>
    </message>
    <message>
        <source>web preview</source>
        <translation>vista previa web</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>manifest is not valid JSON: %1</source>
        <translation>el manifiesto no es un JSON válido: %1</translation>
    </message>
    <message>
        <source>manifest is not a JSON object</source>
        <translation>el manifiesto no es un objeto JSON</translation>
    </message>
    <message>
        <source>manifest has no version</source>
        <translation>el manifiesto no tiene versión</translation>
    </message>
    <message>
        <source>manifest has no assets array</source>
        <translation>el manifiesto no tiene la lista assets</translation>
    </message>
    <message>
        <source>manifest larger than 1 MiB</source>
        <translation>el manifiesto supera 1 MiB</translation>
    </message>
    <message>
        <source>Could not launch the installer (error code %1). The downloaded file has been kept — try again.</source>
        <translation>No se pudo iniciar el instalador (código de error %1). El archivo descargado se ha conservado: inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>%1 × %2 mm</source>
        <translation>%1 × %2 mm</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No (scanned)</source>
        <translation>No (escaneado)</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
</context>
<context>
    <name>RichWarnings</name>
    <message>
        <source>Some formatting is not supported by FB2 and was dropped</source>
        <translation>Parte del formato no es compatible con FB2 y se descartó</translation>
    </message>
    <message>
        <source>Some formatting is not supported by this format and was dropped</source>
        <translation>Parte del formato no es compatible con este formato y se descartó</translation>
    </message>
    <message>
        <source>The PDF is protected by a password. Password-protected PDFs cannot be extracted yet.</source>
        <translation>El PDF está protegido con contraseña. Todavía no se pueden extraer PDF protegidos con contraseña.</translation>
    </message>
    <message>
        <source>There is not enough memory to extract this PDF.</source>
        <translation>No hay memoria suficiente para extraer este PDF.</translation>
    </message>
    <message>
        <source>The PDF has no text layer (possibly a scan).</source>
        <translation>El PDF no tiene capa de texto (quizá sea un escaneo).</translation>
    </message>
    <message>
        <source>PDF extraction is unavailable: the PDF Text plugin is not loaded.</source>
        <translation>La extracción de PDF no está disponible: el complemento PDF Text no está cargado.</translation>
    </message>
    <message>
        <source>The PDF could not be extracted because of an internal error (code %1).</source>
        <translation>No se pudo extraer el PDF por un error interno (código %1).</translation>
    </message>
    <message>
        <source>Page %1 could not be read and was skipped.</source>
        <translation>No se pudo leer la página %1 y se omitió.</translation>
    </message>
    <message>
        <source>Page %1 took too long; the rest of the page was not read.</source>
        <translation>La página %1 tardó demasiado; el resto de la página no se leyó.</translation>
    </message>
    <message>
        <source>Page %1 holds too much data; the rest of the page was not read.</source>
        <translation>La página %1 contiene demasiados datos; el resto de la página no se leyó.</translation>
    </message>
    <message>
        <source>An image in an unsupported format (%1) was replaced by a placeholder.</source>
        <translation>Una imagen en un formato no admitido (%1) se sustituyó por un marcador.</translation>
    </message>
    <message>
        <source>An image was too large and was replaced by a placeholder.</source>
        <translation>Una imagen era demasiado grande y se sustituyó por un marcador.</translation>
    </message>
    <message>
        <source>An image could not be read and was replaced by a placeholder.</source>
        <translation>No se pudo leer una imagen y se sustituyó por un marcador.</translation>
    </message>
    <message numerus="yes">
        <source>%n inline image(s) were skipped.</source>
        <translation>
            <numerusform>Se omitió %n imagen en línea.</numerusform>
            <numerusform>Se omitieron %n imágenes en línea.</numerusform>
        </translation>
    </message>
    <message>
        <source>Text on page %1 uses a font without a character map and could not be extracted.</source>
        <translation>El texto de la página %1 usa una fuente sin mapa de caracteres y no se pudo extraer.</translation>
    </message>
    <message>
        <source>The document&apos;s tags were unreliable; structure was recovered from the layout.</source>
        <translation>Las etiquetas del documento no eran fiables; la estructura se recuperó a partir de la maquetación.</translation>
    </message>
    <message>
        <source>Part of page %1 could not be read; the rest of the page was kept.</source>
        <translation>No se pudo leer parte de la página %1; se conservó el resto de la página.</translation>
    </message>
    <message>
        <source>The document took too long; the remaining images were replaced by placeholders.</source>
        <translation>El documento tardó demasiado; las imágenes restantes se sustituyeron por marcadores.</translation>
    </message>
    <message>
        <source>The document is too complex for full formatting; some underlines, strikethroughs and links were not kept.</source>
        <translation>El documento es demasiado complejo para conservar todo el formato; algunos subrayados, tachados y enlaces no se conservaron.</translation>
    </message>
    <message>
        <source>The document has more pages than the limit; the rest was skipped.</source>
        <translation>El documento tiene más páginas que el límite; el resto se omitió.</translation>
    </message>
    <message>
        <source>Extraction warning: %1</source>
        <translation>Aviso de extracción: %1</translation>
    </message>
</context>
<context>
    <name>SupportedFileTypes</name>
    <message>
        <source>Text file</source>
        <translation>Archivo de texto</translation>
    </message>
    <message>
        <source>CSV — table</source>
        <translation>CSV — tabla</translation>
    </message>
    <message>
        <source>TSV — table</source>
        <translation>TSV — tabla</translation>
    </message>
    <message>
        <source>Log file</source>
        <translation>Archivo de registro</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Proyecto</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Cross-platform extensible text editor</source>
        <translation>Editor de texto multiplataforma y extensible</translation>
    </message>
    <message>
        <source>Files or directories to open.</source>
        <translation>Archivos o carpetas que se abrirán.</translation>
    </message>
</context>
<context>
    <name>qel_app::BigFileBanner</name>
    <message>
        <source>some features</source>
        <translation>algunas funciones</translation>
    </message>
    <message>
        <source>%1 is %2 — opened in %3 mode via mmap. %4 are paused for responsiveness.</source>
        <translation>%1 ocupa %2 — abierto en modo %3 mediante mmap. %4 están en pausa para mantener la agilidad.</translation>
    </message>
    <message>
        <source>Large files are memory-mapped and some expensive features are paused to keep editing responsive. They resume automatically for smaller files.</source>
        <translation>Los archivos grandes se asignan en memoria y algunas funciones costosas se pausan para que la edición siga ágil. Se reanudan automáticamente con archivos más pequeños.</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Más información</translation>
    </message>
</context>
<context>
    <name>qel_app::ChangeRowDelegate</name>
    <message>
        <source>STAGED CHANGES</source>
        <translation>CAMBIOS PREPARADOS</translation>
    </message>
    <message>
        <source>CHANGES</source>
        <translation>CAMBIOS</translation>
    </message>
</context>
<context>
    <name>qel_app::CommandPalette</name>
    <message>
        <source>Type a command…</source>
        <translation>Escriba un comando…</translation>
    </message>
</context>
<context>
    <name>qel_app::CsvTableWidget</name>
    <message>
        <source>Open as text</source>
        <translation>Abrir como texto</translation>
    </message>
    <message>
        <source>Indexing rows… %1%</source>
        <translation>Indexando filas… %1%</translation>
    </message>
    <message numerus="yes">
        <source>Showing the first %n rows</source>
        <translation>
            <numerusform>Se muestra la primera %n fila</numerusform>
            <numerusform>Se muestran las primeras %n filas</numerusform>
        </translation>
    </message>
    <message>
        <source>This file</source>
        <translation>Este archivo</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>multi-line regex</source>
        <translation>expresiones regulares multilínea</translation>
    </message>
    <message>
        <source>symbol indexing</source>
        <translation>indexación de símbolos</translation>
    </message>
</context>
<context>
    <name>qel_app::DiffBody</name>
    <message>
        <source>No changes</source>
        <translation>Sin cambios</translation>
    </message>
    <message>
        <source>Index matches HEAD</source>
        <translation>El índice coincide con HEAD</translation>
    </message>
    <message>
        <source>Working tree matches the index</source>
        <translation>El árbol de trabajo coincide con el índice</translation>
    </message>
    <message>
        <source>Stage hunk</source>
        <translation>Preparar fragmento</translation>
    </message>
    <message>
        <source>Unstage hunk</source>
        <translation>Quitar fragmento del índice</translation>
    </message>
    <message>
        <source>Discard hunk</source>
        <translation>Descartar fragmento</translation>
    </message>
    <message>
        <source>Unstage Hunk</source>
        <translation>Quitar fragmento del índice</translation>
    </message>
    <message>
        <source>Stage Hunk</source>
        <translation>Preparar fragmento</translation>
    </message>
    <message>
        <source>Discard Hunk</source>
        <translation>Descartar fragmento</translation>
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
        <translation>Índice</translation>
    </message>
    <message>
        <source>Working Tree</source>
        <translation>Árbol de trabajo</translation>
    </message>
    <message>
        <source>staged</source>
        <translation>preparado</translation>
    </message>
    <message>
        <source>● unstaged</source>
        <translation>● sin preparar</translation>
    </message>
</context>
<context>
    <name>qel_app::DiffPeekPopover</name>
    <message>
        <source>Stage hunk</source>
        <translation>Preparar fragmento</translation>
    </message>
    <message>
        <source>Save the file to stage this hunk</source>
        <translation>Guarde el archivo para preparar este fragmento</translation>
    </message>
    <message>
        <source>Stage</source>
        <translation>Preparar</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>Revertir</translation>
    </message>
    <message numerus="yes">
        <source>+%n more line(s)</source>
        <translation>
            <numerusform>%n línea más</numerusform>
            <numerusform>%n líneas más</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>added %n line(s) · Revert removes them</source>
        <translation>
            <numerusform>%n línea añadida · Revertir la quita</numerusform>
            <numerusform>%n líneas añadidas · Revertir las quita</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>removed %n line(s) · Revert restores them</source>
        <translation>
            <numerusform>%n línea quitada · Revertir la restaura</numerusform>
            <numerusform>%n líneas quitadas · Revertir las restaura</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::DiffTopBar</name>
    <message>
        <source>HEAD ↔ Index</source>
        <translation>HEAD ↔ Índice</translation>
    </message>
    <message>
        <source>Index ↔ Working Tree</source>
        <translation>Índice ↔ Árbol de trabajo</translation>
    </message>
    <message>
        <source>Unstage File</source>
        <translation>Quitar archivo del índice</translation>
    </message>
    <message>
        <source>Stage File</source>
        <translation>Preparar archivo</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorDiskWatch</name>
    <message>
        <source>File reloaded (changed on disk)</source>
        <translation>Archivo recargado (cambió en el disco)</translation>
    </message>
    <message>
        <source>File deleted on disk</source>
        <translation>Archivo eliminado del disco</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorFindSession</name>
    <message>
        <source>Searching…</source>
        <translation>Buscando…</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Sin resultados</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln</source>
        <translation>
            <numerusform>%1 de %Ln</numerusform>
            <numerusform>%1 de %Ln</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln matches</source>
        <translation>
            <numerusform>%Ln coincidencia</numerusform>
            <numerusform>%Ln coincidencias</numerusform>
        </translation>
    </message>
    <message>
        <source>No matches in view</source>
        <translation>No hay coincidencias a la vista</translation>
    </message>
    <message numerus="yes">
        <source>%Ln in view</source>
        <translation>
            <numerusform>%Ln a la vista</numerusform>
            <numerusform>%Ln a la vista</numerusform>
        </translation>
    </message>
    <message>
        <source>No nearby match</source>
        <translation>No hay coincidencias cercanas</translation>
    </message>
    <message numerus="yes">
        <source>Replaced %Ln; more may remain</source>
        <translation>
            <numerusform>%Ln reemplazo; puede haber más</numerusform>
            <numerusform>%Ln reemplazos; puede haber más</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Replaced %Ln</source>
        <translation>
            <numerusform>%Ln reemplazo</numerusform>
            <numerusform>%Ln reemplazos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::EditorPreviewFeed</name>
    <message>
        <source>Preview is not available for a file this large.</source>
        <translation>La vista previa no está disponible para un archivo tan grande.</translation>
    </message>
    <message>
        <source>HTML preview needs the system web engine, which is not available.</source>
        <translation>La vista previa de HTML necesita el motor web del sistema, que no está disponible.</translation>
    </message>
    <message>
        <source>Preview edit discarded: left preview with a block editor open.</source>
        <translation>Edición en la vista previa descartada: se salió de la vista previa con un editor de bloque abierto.</translation>
    </message>
    <message>
        <source>Preview edit ignored: bad line range.</source>
        <translation>Edición en la vista previa ignorada: intervalo de líneas no válido.</translation>
    </message>
    <message>
        <source>Preview edit ignored: still indexing this file. Try again shortly.</source>
        <translation>Edición en la vista previa ignorada: el archivo aún se está indexando. Vuelva a intentarlo en breve.</translation>
    </message>
    <message>
        <source>Preview edit ignored: this document is read-only.</source>
        <translation>Edición en la vista previa ignorada: este documento es de solo lectura.</translation>
    </message>
    <message>
        <source>Preview edit ignored: stale block range.</source>
        <translation>Edición en la vista previa ignorada: el intervalo del bloque está obsoleto.</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorRecoveryFeed</name>
    <message>
        <source>Recovery is paused: the unsaved changes are too large to keep a copy of</source>
        <translation>La recuperación está en pausa: los cambios sin guardar son demasiado grandes para guardar una copia</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorRecoveryRestore</name>
    <message>
        <source>%1 (recovered)</source>
        <translation>%1 (recuperado)</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorStatusBar</name>
    <message>
        <source>read-only</source>
        <translation>solo lectura</translation>
    </message>
    <message>
        <source>Ln %1, Col %2</source>
        <translation>Lín %1, Col %2</translation>
    </message>
    <message>
        <source>%1 words</source>
        <translation>%1 palabras</translation>
    </message>
    <message>
        <source>Page %1 / %2</source>
        <translation>Página %1 / %2</translation>
    </message>
    <message>
        <source>Encoding: %1. Click to change.</source>
        <translation>Codificación: %1. Haga clic para cambiarla.</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorVcsGutter</name>
    <message>
        <source>Failed to stage hunk</source>
        <translation>No se pudo preparar el fragmento</translation>
    </message>
    <message>
        <source>Changes in this hunk are already staged</source>
        <translation>Los cambios de este fragmento ya están preparados</translation>
    </message>
    <message>
        <source>Hunk staged</source>
        <translation>Fragmento preparado</translation>
    </message>
</context>
<context>
    <name>qel_app::EditorWidget</name>
    <message>
        <source>Cannot Save</source>
        <translation>No se puede guardar</translation>
    </message>
    <message>
        <source>Save as UTF-8</source>
        <translation>Guardar como UTF-8</translation>
    </message>
    <message>
        <source>Go to Character</source>
        <translation>Ir al carácter</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Abriendo %1…</translation>
    </message>
    <message>
        <source>minimap</source>
        <translation>minimapa</translation>
    </message>
    <message>
        <source>multi-line regex</source>
        <translation>expresiones regulares multilínea</translation>
    </message>
    <message>
        <source>symbol indexing</source>
        <translation>indexación de símbolos</translation>
    </message>
    <message>
        <source>editing (its %1 bytes are kept as they are)</source>
        <translation>la edición (sus bytes en %1 se conservan tal cual)</translation>
    </message>
    <message>
        <source>This file</source>
        <translation>Este archivo</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>The byte 0x%1 on line %2 cannot be written in %3.</source>
        <translation>El byte 0x%1 de la línea %2 no se puede escribir en %3.</translation>
    </message>
    <message>
        <source>The character “%1” (U+%2) on line %3 cannot be written in %4.</source>
        <translation>El carácter «%1» (U+%2) de la línea %3 no se puede escribir en %4.</translation>
    </message>
    <message>
        <source>Answer the recovery banner before saving</source>
        <translation>Responda al aviso de recuperación antes de guardar</translation>
    </message>
    <message>
        <source>The file changed on disk</source>
        <translation>El archivo cambió en el disco</translation>
    </message>
    <message>
        <source>This document cannot be converted to UTF-8.</source>
        <translation>Este documento no se puede convertir a UTF-8.</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>Guardando %1…</translation>
    </message>
    <message>
        <source>File reloaded</source>
        <translation>Archivo recargado</translation>
    </message>
</context>
<context>
    <name>qel_app::ExternalChangeBanner</name>
    <message>
        <source>Reload</source>
        <translation>Recargar</translation>
    </message>
    <message>
        <source>Keep my changes</source>
        <translation>Conservar mis cambios</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Más información</translation>
    </message>
    <message>
        <source>%1 changed on disk</source>
        <translation>%1 cambió en el disco</translation>
    </message>
    <message>
        <source>%1 deleted on disk</source>
        <translation>%1 se eliminó del disco</translation>
    </message>
</context>
<context>
    <name>qel_app::FileAssociationsDialog</name>
    <message>
        <source>File Associations</source>
        <translation>Asociaciones de archivos</translation>
    </message>
    <message>
        <source>The application will register as a handler for the selected file types (the «Open with» item). This does not replace the current default application — you can set Qel as default in your desktop&apos;s settings.</source>
        <translation>La aplicación se registrará como controlador de los tipos de archivo seleccionados (el elemento «Abrir con»). Esto no reemplaza la aplicación predeterminada actual: puede establecer Qel como predeterminada en la configuración de su escritorio.</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrar</translation>
    </message>
    <message>
        <source>Remove Associations</source>
        <translation>Quitar asociaciones</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source> · registered</source>
        <translation> · registrado</translation>
    </message>
    <message numerus="yes">
        <source>Done: %n types registered.</source>
        <translation>
            <numerusform>Listo: %n tipo registrado.</numerusform>
            <numerusform>Listo: %n tipos registrados.</numerusform>
        </translation>
    </message>
    <message>
        <source>Associations removed.</source>
        <translation>Asociaciones quitadas.</translation>
    </message>
    <message>
        <source>Select at least one type.</source>
        <translation>Seleccione al menos un tipo.</translation>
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
        <translation>JavaScript y TypeScript</translation>
    </message>
    <message>
        <source>Java and Kotlin</source>
        <translation>Java y Kotlin</translation>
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
        <translation>Sombreadores</translation>
    </message>
    <message>
        <source>Unreal Engine</source>
        <translation>Unreal Engine</translation>
    </message>
    <message>
        <source>Source code</source>
        <translation>Código fuente</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>Documentos</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Build</source>
        <translation>Compilación</translation>
    </message>
</context>
<context>
    <name>qel_app::FindBar</name>
    <message>
        <source>Regular expression (RE2 syntax)</source>
        <translation>Expresión regular (sintaxis RE2)</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Coincidir mayúsculas</translation>
    </message>
    <message>
        <source>Whole word</source>
        <translation>Palabra completa</translation>
    </message>
    <message>
        <source>Wrap around</source>
        <translation>Continuar desde el principio</translation>
    </message>
    <message>
        <source>Find in selection</source>
        <translation>Buscar en la selección</translation>
    </message>
    <message>
        <source>Highlight all matches</source>
        <translation>Resaltar todas las coincidencias</translation>
    </message>
    <message>
        <source>Preserve case</source>
        <translation>Conservar mayúsculas</translation>
    </message>
    <message>
        <source>Previous match (Shift+Enter, Shift+F3)</source>
        <translation>Coincidencia anterior (Mayús+Intro, Mayús+F3)</translation>
    </message>
    <message>
        <source>Next match (Enter, F3)</source>
        <translation>Coincidencia siguiente (Intro, F3)</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Recent searches</source>
        <translation>Búsquedas recientes</translation>
    </message>
    <message>
        <source>Recent replacements</source>
        <translation>Reemplazos recientes</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Reemplazar todo</translation>
    </message>
    <message>
        <source>Replace all matches in one undo group</source>
        <translation>Reemplazar todas las coincidencias en un solo paso de deshacer</translation>
    </message>
    <message>
        <source>Close (Esc)</source>
        <translation>Cerrar (Esc)</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>Buscar:</translation>
    </message>
    <message>
        <source>Replace:</source>
        <translation>Reemplazar con:</translation>
    </message>
</context>
<context>
    <name>qel_app::FindInFilesDock</name>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Show the fragment on selection</source>
        <translation>Mostrar el fragmento al seleccionar</translation>
    </message>
    <message>
        <source>Recent searches</source>
        <translation>Búsquedas recientes</translation>
    </message>
    <message>
        <source>Stop search</source>
        <translation>Detener la búsqueda</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Coincidir mayúsculas</translation>
    </message>
    <message>
        <source>Whole word</source>
        <translation>Palabra completa</translation>
    </message>
    <message>
        <source>Regular expression (RE2)</source>
        <translation>Expresión regular (RE2)</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtro</translation>
    </message>
    <message>
        <source>Include or exclude files</source>
        <translation>Incluir o excluir archivos</translation>
    </message>
    <message>
        <source>Pattern, e.g. src/** or !*.h</source>
        <translation>Patrón, p. ej. src/** o !*.h</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Repetir</translation>
    </message>
    <message>
        <source>Check finished</source>
        <translation>Comprobación terminada</translation>
    </message>
    <message>
        <source>Rules changed — the file list is being rebuilt</source>
        <translation>Las reglas cambiaron — se está reconstruyendo la lista de archivos</translation>
    </message>
    <message>
        <source>Expand all</source>
        <translation>Expandir todo</translation>
    </message>
    <message>
        <source>Collapse all</source>
        <translation>Contraer todo</translation>
    </message>
    <message>
        <source>Where to search</source>
        <translation>Dónde buscar</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot;</source>
        <translation>Carpeta «%1»</translation>
    </message>
    <message>
        <source>Project &quot;%1&quot;</source>
        <translation>Proyecto «%1»</translation>
    </message>
    <message>
        <source>All folders</source>
        <translation>Todas las carpetas</translation>
    </message>
    <message numerus="yes">
        <source>%1 · %n folder(s)</source>
        <translation>
            <numerusform>%1 · %n carpeta</numerusform>
            <numerusform>%1 · %n carpetas</numerusform>
        </translation>
    </message>
    <message>
        <source>Folder %1</source>
        <translation>Carpeta %1</translation>
    </message>
    <message>
        <source>%1: rules not read</source>
        <translation>%1: reglas no leídas</translation>
    </message>
    <message numerus="yes">
        <source>Project: %n set(s)</source>
        <translation>
            <numerusform>Proyecto: %n conjunto</numerusform>
            <numerusform>Proyecto: %n conjuntos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %n set(s)</source>
        <translation>
            <numerusform>%1: %n conjunto</numerusform>
            <numerusform>%1: %n conjuntos</numerusform>
        </translation>
    </message>
    <message>
        <source>Project rule &quot;%1&quot;</source>
        <translation>Regla del proyecto «%1»</translation>
    </message>
    <message>
        <source>Searches only in: %1</source>
        <translation>Busca solo en: %1</translation>
    </message>
    <message>
        <source>patterns: %1</source>
        <translation>patrones: %1</translation>
    </message>
    <message>
        <source>and in files without an extension</source>
        <translation>y en archivos sin extensión</translation>
    </message>
    <message>
        <source>No file matches</source>
        <translation>Ningún archivo coincide</translation>
    </message>
    <message>
        <source>Set &quot;%1&quot; is unknown to this version</source>
        <translation>Esta versión no conoce el conjunto «%1»</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Configurar</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Buscando…</translation>
    </message>
    <message numerus="yes">
        <source>%Ln file(s)</source>
        <translation>
            <numerusform>%Ln archivo</numerusform>
            <numerusform>%Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln file(s)</source>
        <translation>
            <numerusform>%1 de %Ln archivo</numerusform>
            <numerusform>%1 de %Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Searching… %Ln match(es) · %1</source>
        <translation>
            <numerusform>Buscando… %Ln coincidencia · %1</numerusform>
            <numerusform>Buscando… %Ln coincidencias · %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>in %Ln file(s)</source>
        <translation>
            <numerusform>en %Ln archivo</numerusform>
            <numerusform>en %Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped · %Ln match(es) %1</source>
        <translation>
            <numerusform>Detenido · %Ln coincidencia %1</numerusform>
            <numerusform>Detenido · %Ln coincidencias %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) %1 · %2 s</source>
        <translation>
            <numerusform>%Ln coincidencia %1 · %2 s</numerusform>
            <numerusform>%Ln coincidencias %1 · %2 s</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>No se encontró nada</translation>
    </message>
    <message>
        <source>%1 is being checked — results may be incomplete</source>
        <translation>Se está comprobando %1 — los resultados pueden estar incompletos</translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n more are being checked — results may be incomplete</source>
        <translation>
            <numerusform>Se están comprobando %1 y %n más — los resultados pueden estar incompletos</numerusform>
            <numerusform>Se están comprobando %1 y %n más — los resultados pueden estar incompletos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::FindInFilesWorker</name>
    <message numerus="yes">
        <source>The search stopped at the limit of %Ln matches</source>
        <translation>
            <numerusform>La búsqueda se detuvo en el límite de %Ln coincidencia</numerusform>
            <numerusform>La búsqueda se detuvo en el límite de %Ln coincidencias</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln match(es) after line %L1 are not listed</source>
        <translation>
            <numerusform>%Ln coincidencia después de la línea %L1 no se muestra</numerusform>
            <numerusform>%Ln coincidencias después de la línea %L1 no se muestran</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folder(s) could not be read</source>
        <translation>
            <numerusform>No se pudo leer %n carpeta</numerusform>
            <numerusform>No se pudieron leer %n carpetas</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qel_app::ImageDialog</name>
    <message>
        <source>Insert image</source>
        <translation>Insertar imagen</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>no file selected</source>
        <translation>ningún archivo seleccionado</translation>
    </message>
    <message>
        <source>Caption / alt</source>
        <translation>Pie / alt</translation>
    </message>
    <message>
        <source>shown under the figure and goes into the format&apos;s markup</source>
        <translation>se muestra bajo la figura y pasa al marcado del formato</translation>
    </message>
    <message>
        <source>Esc — cancel · Enter — insert</source>
        <translation>Esc — cancelar · Enter — insertar</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Insertar</translation>
    </message>
    <message>
        <source>Choose image</source>
        <translation>Elegir imagen</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.webp *.svg *.gif)</source>
        <translation>Imágenes (*.png *.jpg *.jpeg *.webp *.svg *.gif)</translation>
    </message>
    <message>
        <source>⚠ failed to load image</source>
        <translation>⚠ no se pudo cargar la imagen</translation>
    </message>
</context>
<context>
    <name>qel_app::ImageDropZone</name>
    <message>
        <source>Drag a file here or</source>
        <translation>Arrastre un archivo aquí o</translation>
    </message>
    <message>
        <source>browse for one</source>
        <translation>búsquelo</translation>
    </message>
    <message>
        <source>png · jpeg · webp · svg — embedded in the file (fb2 base64 / epub resource)</source>
        <translation>png · jpeg · webp · svg — se incrusta en el archivo (fb2 base64 / recurso epub)</translation>
    </message>
</context>
<context>
    <name>qel_app::LinkDialog</name>
    <message>
        <source>Edit link</source>
        <translation>Editar enlace</translation>
    </message>
    <message>
        <source>Insert link</source>
        <translation>Insertar enlace</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Dirección</translation>
    </message>
    <message>
        <source>URL · #anchor in the document · path to a project file</source>
        <translation>URL · #ancla en el documento · ruta a un archivo del proyecto</translation>
    </message>
    <message>
        <source>Esc — cancel · Enter — insert</source>
        <translation>Esc — cancelar · Enter — insertar</translation>
    </message>
    <message>
        <source>Insert</source>
        <translation>Insertar</translation>
    </message>
</context>
<context>
    <name>qel_app::LinkPopover</name>
    <message>
        <source>Open in browser</source>
        <translation>Abrir en el navegador</translation>
    </message>
    <message>
        <source>Copy address</source>
        <translation>Copiar dirección</translation>
    </message>
    <message>
        <source>Break link</source>
        <translation>Quitar enlace</translation>
    </message>
</context>
<context>
    <name>qel_app::MainWindow</name>
    <message>
        <source>Ready</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>The file list of %1 could not be saved; it will be rebuilt next time.</source>
        <translation>No se pudo guardar la lista de archivos de %1; se reconstruirá la próxima vez.</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Sin título</translation>
    </message>
    <message>
        <source>The project was not opened: close the open dialog or menu first.</source>
        <translation>El proyecto no se abrió: cierre primero el diálogo o menú abierto.</translation>
    </message>
    <message>
        <source>The project was not closed: close the open dialog or menu first.</source>
        <translation>El proyecto no se cerró: cierre primero el diálogo o menú abierto.</translation>
    </message>
    <message>
        <source>The project file could not be saved; the change is not stored.</source>
        <translation>No se pudo guardar el archivo del proyecto; el cambio no se ha guardado.</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Abrir carpeta</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Abrir proyecto</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>Nuevo proyecto</translation>
    </message>
    <message>
        <source>There is no project in this folder.</source>
        <translation>No hay ningún proyecto en esta carpeta.</translation>
    </message>
    <message>
        <source>Replace Project</source>
        <translation>Reemplazar proyecto</translation>
    </message>
    <message>
        <source>%1 was saved by a newer version of Qel. Replacing it loses what this version cannot read.</source>
        <translation>%1 se guardó con una versión más reciente de Qel. Al reemplazarlo se pierde lo que esta versión no puede leer.</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Rename Project</source>
        <translation>Cambiar nombre del proyecto</translation>
    </message>
    <message>
        <source>Project name:</source>
        <translation>Nombre del proyecto:</translation>
    </message>
    <message>
        <source>A network folder cannot be part of a project stored on another server or on a local disk. It stays in Folders.</source>
        <translation>Una carpeta de red no puede formar parte de un proyecto guardado en otro servidor o en un disco local. Se queda en Carpetas.</translation>
    </message>
    <message>
        <source>Cannot Open Project</source>
        <translation>No se puede abrir el proyecto</translation>
    </message>
    <message>
        <source>Project not found</source>
        <translation>Proyecto no encontrado</translation>
    </message>
    <message>
        <source>%1 is no longer at its saved path.</source>
        <translation>%1 ya no está en su ruta guardada.</translation>
    </message>
    <message>
        <source>The project file could not be read.</source>
        <translation>No se pudo leer el archivo del proyecto.</translation>
    </message>
    <message>
        <source>The project file is damaged: it is not a valid project.</source>
        <translation>El archivo del proyecto está dañado: no es un proyecto válido.</translation>
    </message>
    <message>
        <source>The project was saved by a newer version of Qel and cannot be opened by this one.</source>
        <translation>El proyecto se guardó con una versión más reciente de Qel y esta no puede abrirlo.</translation>
    </message>
    <message>
        <source>The project file could not be written.</source>
        <translation>No se pudo escribir el archivo del proyecto.</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Abrir &amp;reciente</translation>
    </message>
    <message>
        <source>&amp;Recent Projects</source>
        <translation>Proyectos &amp;recientes</translation>
    </message>
    <message>
        <source>No recent projects</source>
        <translation>No hay proyectos recientes</translation>
    </message>
    <message>
        <source>No recent files</source>
        <translation>No hay archivos recientes</translation>
    </message>
    <message>
        <source>Clear Recent</source>
        <translation>Borrar recientes</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Archivo no encontrado</translation>
    </message>
    <message>
        <source>Keep in list</source>
        <translation>Mantener en la lista</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Quitar de la lista</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Guardar como</translation>
    </message>
    <message>
        <source>Could not save the document to:
%1</source>
        <translation>No se pudo guardar el documento en:
%1</translation>
    </message>
    <message>
        <source>Exported to %1</source>
        <translation>Exportado a %1</translation>
    </message>
    <message>
        <source>%1 is open in another tab. Close that tab or choose another name.</source>
        <translation>%1 está abierto en otra pestaña. Cierre esa pestaña o elija otro nombre.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Document has unsaved changes. Close anyway?</source>
        <translation>El documento tiene cambios sin guardar. ¿Cerrarlo de todos modos?</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>Cambios sin guardar</translation>
    </message>
    <message numerus="yes">
        <source>%n document(s) have unsaved changes. Save before closing?</source>
        <translation>
            <numerusform>%n documento tiene cambios sin guardar. ¿Guardar antes de cerrar?</numerusform>
            <numerusform>%n documentos tienen cambios sin guardar. ¿Guardar antes de cerrar?</numerusform>
        </translation>
    </message>
    <message>
        <source>Save failed</source>
        <translation>Error al guardar</translation>
    </message>
    <message>
        <source>Could not write to disk.</source>
        <translation>No se pudo escribir en el disco.</translation>
    </message>
    <message>
        <source>Autosave failed: %1</source>
        <translation>Error del guardado automático: %1</translation>
    </message>
    <message>
        <source>Export to PDF</source>
        <translation>Exportar a PDF</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Failed to write file: %1</source>
        <translation>No se pudo escribir el archivo: %1</translation>
    </message>
    <message>
        <source>Failed to save the PDF</source>
        <translation>No se pudo guardar el PDF</translation>
    </message>
    <message>
        <source>Markdown preview is not available.</source>
        <translation>La vista previa de Markdown no está disponible.</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>On %1 the application previously terminated abnormally.

Open it anyway?</source>
        <translation>La última vez, con %1 la aplicación terminó de forma anómala.

¿Abrirlo de todos modos?</translation>
    </message>
    <message>
        <source>%1 looks like a binary file.

Open it as text anyway?</source>
        <translation>%1 parece un archivo binario.

¿Abrirlo como texto de todos modos?</translation>
    </message>
    <message>
        <source>Failed to open %1</source>
        <translation>No se pudo abrir %1</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Abriendo %1…</translation>
    </message>
    <message>
        <source>Failed to open PDF: %1</source>
        <translation>No se pudo abrir el PDF: %1</translation>
    </message>
    <message>
        <source>The PDF is protected by a password.
Password:</source>
        <translation>El PDF está protegido con contraseña.
Contraseña:</translation>
    </message>
    <message>
        <source>The password is wrong. Try again.
Password:</source>
        <translation>La contraseña es incorrecta. Inténtelo de nuevo.
Contraseña:</translation>
    </message>
    <message>
        <source>The PDF is protected by a password and cannot be opened: %1</source>
        <translation>El PDF está protegido con contraseña y no se puede abrir: %1</translation>
    </message>
    <message>
        <source>Opened folder: %1</source>
        <translation>Carpeta abierta: %1</translation>
    </message>
    <message>
        <source>Reopen with Encoding</source>
        <translation>Reabrir con codificación</translation>
    </message>
    <message>
        <source>Unsaved changes in %1 will be lost. Reopen it in %2?</source>
        <translation>Se perderán los cambios sin guardar de %1. ¿Reabrirlo en %2?</translation>
    </message>
    <message>
        <source>%1 cannot be read as %2.</source>
        <translation>%1 no se puede leer como %2.</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Abrir archivo</translation>
    </message>
    <message>
        <source>%1 · not decoded</source>
        <translation>%1 · sin decodificar</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Nuevo</translation>
    </message>
    <message>
        <source>&amp;Open File...</source>
        <translation>&amp;Abrir archivo...</translation>
    </message>
    <message>
        <source>Open &amp;Folder...</source>
        <translation>Abrir &amp;carpeta...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Guardar</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Guardar co&amp;mo...</translation>
    </message>
    <message>
        <source>Export to PDF…</source>
        <translation>Exportar a PDF…</translation>
    </message>
    <message>
        <source>&amp;New Window</source>
        <translation>Nueva &amp;ventana</translation>
    </message>
    <message>
        <source>Associate File Types…</source>
        <translation>Asociar tipos de archivo…</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>&amp;Project</source>
        <translation>&amp;Proyecto</translation>
    </message>
    <message>
        <source>&amp;New Project…</source>
        <translation>&amp;Nuevo proyecto…</translation>
    </message>
    <message>
        <source>&amp;Open Project…</source>
        <translation>&amp;Abrir proyecto…</translation>
    </message>
    <message>
        <source>&amp;Close Project</source>
        <translation>&amp;Cerrar proyecto</translation>
    </message>
    <message>
        <source>Close O&amp;ther Projects</source>
        <translation>Cerrar &amp;otros proyectos</translation>
    </message>
    <message>
        <source>Close &amp;All Projects</source>
        <translation>Cerrar &amp;todos los proyectos</translation>
    </message>
    <message>
        <source>Rena&amp;me Project…</source>
        <translation>Cambiar &amp;nombre del proyecto…</translation>
    </message>
    <message>
        <source>Exclude from Microsoft Defender…</source>
        <translation>Excluir de Microsoft Defender…</translation>
    </message>
    <message>
        <source>Re&amp;build Content Index</source>
        <translation>Re&amp;construir el índice de contenido</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Editar</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Deshacer</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Rehacer</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Cor&amp;tar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Pegar</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Seleccion&amp;ar todo</translation>
    </message>
    <message>
        <source>&amp;Find...</source>
        <translation>&amp;Buscar...</translation>
    </message>
    <message>
        <source>Find &amp;Next</source>
        <translation>Buscar &amp;siguiente</translation>
    </message>
    <message>
        <source>Find Pre&amp;vious</source>
        <translation>Buscar ant&amp;erior</translation>
    </message>
    <message>
        <source>Next &amp;Occurrence</source>
        <translation>Sig&amp;uiente aparición</translation>
    </message>
    <message>
        <source>Previous O&amp;ccurrence</source>
        <translation>Aparición anteri&amp;or</translation>
    </message>
    <message>
        <source>Go to Next Change</source>
        <translation>Ir al cambio siguiente</translation>
    </message>
    <message>
        <source>Go to Previous Change</source>
        <translation>Ir al cambio anterior</translation>
    </message>
    <message>
        <source>Toggle &amp;Fold</source>
        <translation>P&amp;legar/desplegar bloque</translation>
    </message>
    <message>
        <source>Go to &amp;Matching Bracket</source>
        <translation>Ir al corc&amp;hete correspondiente</translation>
    </message>
    <message>
        <source>&amp;Expand Selection</source>
        <translation>&amp;Expandir la selección</translation>
    </message>
    <message>
        <source>Shrin&amp;k Selection</source>
        <translation>&amp;Reducir la selección</translation>
    </message>
    <message>
        <source>Select &amp;Line</source>
        <translation>Seleccionar &amp;línea</translation>
    </message>
    <message>
        <source>Find in &amp;Files...</source>
        <translation>Buscar en &amp;archivos...</translation>
    </message>
    <message>
        <source>&amp;Replace...</source>
        <translation>&amp;Reemplazar...</translation>
    </message>
    <message>
        <source>Go to &amp;Line…</source>
        <translation>Ir a la &amp;línea…</translation>
    </message>
    <message>
        <source>Line Separators</source>
        <translation>Separadores de línea</translation>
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
        <translation>Co&amp;dificación</translation>
    </message>
    <message>
        <source>&amp;Reopen with Encoding</source>
        <translation>&amp;Reabrir con codificación</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ver</translation>
    </message>
    <message>
        <source>Toggle &amp;Side Bar</source>
        <translation>&amp;Barra lateral</translation>
    </message>
    <message>
        <source>Command &amp;Palette…</source>
        <translation>&amp;Paleta de comandos…</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>&amp;Source Control</source>
        <translation>&amp;Control de versiones</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Vista previa</translation>
    </message>
    <message>
        <source>Show LSP Diagnostics</source>
        <translation>Mostrar diagnósticos de LSP</translation>
    </message>
    <message>
        <source>Ligatures</source>
        <translation>Ligaduras</translation>
    </message>
    <message>
        <source>Refresh UE clangd Config</source>
        <translation>Actualizar la configuración de clangd para UE</translation>
    </message>
    <message>
        <source>Wrap Indent</source>
        <translation>Sangría del ajuste</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguna</translation>
    </message>
    <message>
        <source>Same as Line</source>
        <translation>Igual que la línea</translation>
    </message>
    <message>
        <source>Deep</source>
        <translation>Profunda</translation>
    </message>
    <message>
        <source>&amp;Appearance</source>
        <translation>&amp;Apariencia</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <source>Qel &amp;Help</source>
        <translation>Ay&amp;uda de Qel</translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation>&amp;Atajos de teclado</translation>
    </message>
    <message>
        <source>&amp;Troubleshooting</source>
        <translation>&amp;Solución de problemas</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Acerca &amp;de</translation>
    </message>
    <message>
        <source>Check for &amp;Updates…</source>
        <translation>Buscar &amp;actualizaciones…</translation>
    </message>
    <message>
        <source>Slate</source>
        <translation>Pizarra</translation>
    </message>
    <message>
        <source>Graphite</source>
        <translation>Grafito</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Clara</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Oscura</translation>
    </message>
    <message>
        <source>Plugins loaded: %1</source>
        <translation>Complementos cargados: %1</translation>
    </message>
    <message>
        <source>Search rules could not be read: %1:%2</source>
        <translation>No se pudieron leer las reglas de búsqueda: %1:%2</translation>
    </message>
    <message>
        <source>Search rules could not be read: %1 — %2</source>
        <translation>No se pudieron leer las reglas de búsqueda: %1 — %2</translation>
    </message>
    <message>
        <source>Could not create %1: %2</source>
        <translation>No se pudo crear %1: %2</translation>
    </message>
    <message>
        <source>Cannot save %1: no enabled plug-in writes .%2 files</source>
        <translation>No se puede guardar %1: ningún complemento activado escribe archivos .%2</translation>
    </message>
    <message>
        <source>LSP: clangd not found in PATH (&quot;%1&quot;) — diagnostics unavailable</source>
        <translation>LSP: no se encontró clangd en PATH (&quot;%1&quot;) — diagnósticos no disponibles</translation>
    </message>
    <message>
        <source>LSP: compile_commands.json not found — diagnostics running in fallback mode (false positives/truncated errors possible); generate the database for accuracy</source>
        <translation>LSP: no se encontró compile_commands.json — los diagnósticos funcionan en modo de reserva (posibles falsos positivos o errores truncados); genere la base de datos para mayor precisión</translation>
    </message>
    <message>
        <source>UE: .clangd is already up to date</source>
        <translation>UE: .clangd ya está actualizado</translation>
    </message>
    <message>
        <source>UE: .clangd generated from the UBT project — clangd is now accurate</source>
        <translation>UE: .clangd generado a partir del proyecto UBT — clangd ahora es preciso</translation>
    </message>
    <message>
        <source>UE project without VS project files — generate them (right-click the .uproject → Generate…), then retry</source>
        <translation>Proyecto UE sin archivos de proyecto de VS — genérelos (clic derecho en el .uproject → Generate…) y vuelva a intentarlo</translation>
    </message>
    <message>
        <source>UE: failed to generate .clangd (parse/write error)</source>
        <translation>UE: no se pudo generar .clangd (error de análisis o escritura)</translation>
    </message>
    <message>
        <source>HEAD ↔ %1</source>
        <translation>HEAD ↔ %1</translation>
    </message>
    <message>
        <source>%1 ↔ Index</source>
        <translation>%1 ↔ Índice</translation>
    </message>
    <message>
        <source>No version control provider</source>
        <translation>No hay proveedor de control de versiones</translation>
    </message>
    <message>
        <source>No folder open</source>
        <translation>No hay ninguna carpeta abierta</translation>
    </message>
    <message>
        <source>Not a git repository</source>
        <translation>No es un repositorio git</translation>
    </message>
    <message>
        <source>No changes</source>
        <translation>Sin cambios</translation>
    </message>
    <message>
        <source>Committed</source>
        <translation>Confirmado</translation>
    </message>
    <message>
        <source>Set git user.name and user.email to commit</source>
        <translation>Configure user.name y user.email de git para confirmar</translation>
    </message>
    <message>
        <source>Nothing staged to commit</source>
        <translation>No hay nada preparado para confirmar</translation>
    </message>
    <message>
        <source>Commit failed</source>
        <translation>La confirmación falló</translation>
    </message>
    <message>
        <source>Discard changes</source>
        <translation>Descartar cambios</translation>
    </message>
    <message>
        <source>Discard changes to %1? This cannot be undone.</source>
        <translation>¿Descartar los cambios de %1? No se puede deshacer.</translation>
    </message>
    <message>
        <source>Discard failed</source>
        <translation>No se pudieron descartar los cambios</translation>
    </message>
    <message>
        <source>Discard all changes</source>
        <translation>Descartar todos los cambios</translation>
    </message>
    <message>
        <source>Discard changes to %1 file(s)? This cannot be undone.</source>
        <translation>¿Descartar los cambios de %1 archivo(s)? No se puede deshacer.</translation>
    </message>
    <message>
        <source>%1 file(s) could not be discarded</source>
        <translation>No se pudieron descartar %1 archivo(s)</translation>
    </message>
    <message>
        <source>Failed to update .gitignore</source>
        <translation>No se pudo actualizar .gitignore</translation>
    </message>
    <message>
        <source>Added %1 to .gitignore</source>
        <translation>%1 añadido a .gitignore</translation>
    </message>
    <message>
        <source>File too large or missing for diff</source>
        <translation>Archivo demasiado grande o inexistente para comparar</translation>
    </message>
    <message>
        <source>Cannot read %1</source>
        <translation>No se puede leer %1</translation>
    </message>
    <message>
        <source>Binary file — no text diff</source>
        <translation>Archivo binario — sin comparación de texto</translation>
    </message>
    <message>
        <source>Save the file to stage hunks</source>
        <translation>Guarde el archivo para preparar fragmentos</translation>
    </message>
    <message>
        <source>Discard hunk</source>
        <translation>Descartar fragmento</translation>
    </message>
    <message>
        <source>Discard this hunk in %1? This cannot be undone.</source>
        <translation>¿Descartar este fragmento de %1? No se puede deshacer.</translation>
    </message>
    <message>
        <source>Could not apply hunk</source>
        <translation>No se pudo aplicar el fragmento</translation>
    </message>
    <message>
        <source>Could not reload %1 after discard — its tab may be stale</source>
        <translation>No se pudo recargar %1 tras descartar — su pestaña puede estar desactualizada</translation>
    </message>
    <message>
        <source>Change navigation is available in the text editor</source>
        <translation>La navegación por cambios está disponible en el editor de texto</translation>
    </message>
    <message>
        <source>Change %1 of %2</source>
        <translation>Cambio %1 de %2</translation>
    </message>
    <message>
        <source>No changes in the file</source>
        <translation>No hay cambios en el archivo</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Failed to read file: %1</source>
        <translation>No se pudo leer el archivo: %1</translation>
    </message>
    <message>
        <source>Extracting text…</source>
        <translation>Extrayendo el texto…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Extraction was stopped because another window needed the PDF plugin. Click Extract to try again.</source>
        <translation>La extracción se detuvo porque otra ventana necesitaba el complemento PDF. Pulse Extraer para volver a intentarlo.</translation>
    </message>
    <message numerus="yes">
        <source>The PDF has no text layer. Only its images will be extracted (%n page(s)).</source>
        <translation>
            <numerusform>El PDF no tiene capa de texto. Solo se extraerán sus imágenes (%n página).</numerusform>
            <numerusform>El PDF no tiene capa de texto. Solo se extraerán sus imágenes (%n páginas).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Extracted with %n warning(s).</source>
        <translation>
            <numerusform>Extraído con %n advertencia.</numerusform>
            <numerusform>Extraído con %n advertencias.</numerusform>
        </translation>
    </message>
    <message>
        <source>Microsoft Defender will not scan files in these folders. Searching them right after a restart becomes several times faster. Windows will ask for permission.

%1</source>
        <translation>Microsoft Defender no analizará los archivos de estas carpetas. Buscar en ellas justo después de reiniciar será varias veces más rápido. Windows pedirá permiso.

%1</translation>
    </message>
    <message>
        <source>Exclude from Microsoft Defender</source>
        <translation>Excluir de Microsoft Defender</translation>
    </message>
    <message>
        <source>Exclude</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Could not exclude from Microsoft Defender: %1. Exclusions may be blocked by a policy or by Tamper Protection.</source>
        <translation>No se pudo excluir de Microsoft Defender: %1. Una directiva o la protección contra alteraciones pueden bloquear las exclusiones.</translation>
    </message>
    <message>
        <source>Excluded from Microsoft Defender: %1</source>
        <translation>Excluido de Microsoft Defender: %1</translation>
    </message>
    <message>
        <source>&lt;b&gt;Qel&lt;/b&gt; v%1&lt;br&gt;Cross-platform extensible text editor.&lt;br&gt;</source>
        <translation>&lt;b&gt;Qel&lt;/b&gt; v%1&lt;br&gt;Editor de texto extensible y multiplataforma.&lt;br&gt;</translation>
    </message>
    <message>
        <source>Built with Qt %1.</source>
        <translation>Compilado con Qt %1.</translation>
    </message>
    <message>
        <source>Copyright © Brenx. All rights reserved.</source>
        <translation>Copyright © Brenx. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>This program uses the Qt toolkit %1 under the terms of the GNU Lesser General Public License version 3 (LGPLv3). Qt is linked dynamically, and you may replace the Qt libraries shipped with this program with your own interface-compatible builds.&lt;br&gt;&lt;br&gt;Qt source code: %2&lt;br&gt;&lt;br&gt;Full licence texts are in the &lt;i&gt;licenses&lt;/i&gt; folder of this installation.</source>
        <translation>Este programa usa el kit de herramientas Qt %1 según los términos de la Licencia Pública General Reducida de GNU versión 3 (LGPLv3). Qt se enlaza dinámicamente y puede sustituir las bibliotecas Qt que acompañan a este programa por sus propias compilaciones compatibles en la interfaz.&lt;br&gt;&lt;br&gt;Código fuente de Qt: %2&lt;br&gt;&lt;br&gt;Los textos completos de las licencias están en la carpeta &lt;i&gt;licenses&lt;/i&gt; de esta instalación.</translation>
    </message>
    <message>
        <source>Third-Party Notices…</source>
        <translation>Avisos de terceros…</translation>
    </message>
    <message>
        <source>LGPL Compliance…</source>
        <translation>Cumplimiento de la LGPL…</translation>
    </message>
    <message>
        <source>Qt Sources</source>
        <translation>Código fuente de Qt</translation>
    </message>
    <message>
        <source>About Qel</source>
        <translation>Acerca de Qel</translation>
    </message>
    <message>
        <source>Document not found</source>
        <translation>Documento no encontrado</translation>
    </message>
    <message>
        <source>%1 is missing from this installation.</source>
        <translation>Falta %1 en esta instalación.</translation>
    </message>
    <message>
        <source>Please ask for a copy at %1.</source>
        <translation>Pida una copia a %1.</translation>
    </message>
    <message>
        <source>Update %1 ready</source>
        <translation>Actualización %1 lista</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfOpenFailure</name>
    <message>
        <source>%1 cannot be read</source>
        <translation>No se puede leer %1</translation>
    </message>
    <message>
        <source>%1 is not a PDF file</source>
        <translation>%1 no es un archivo PDF</translation>
    </message>
    <message>
        <source>%1 is a PDF, but no PDF viewer is available to show it</source>
        <translation>%1 es un PDF, pero no hay ningún visor de PDF disponible para mostrarlo</translation>
    </message>
    <message>
        <source>%1 is encrypted</source>
        <translation>%1 está cifrado</translation>
    </message>
    <message>
        <source>%1 is damaged</source>
        <translation>%1 está dañado</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfPageList</name>
    <message>
        <source>Pages</source>
        <translation>Páginas</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfPropsPopover</name>
    <message>
        <source>Title</source>
        <translation>Título</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Autor</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Creado</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Modificado</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Páginas</translation>
    </message>
    <message>
        <source>Page size</source>
        <translation>Tamaño de página</translation>
    </message>
    <message>
        <source>File size</source>
        <translation>Tamaño del archivo</translation>
    </message>
    <message>
        <source>PDF version</source>
        <translation>Versión de PDF</translation>
    </message>
    <message>
        <source>Engine</source>
        <translation>Motor</translation>
    </message>
    <message>
        <source>Text layer</source>
        <translation>Capa de texto</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Protección</translation>
    </message>
    <message>
        <source>DOCUMENT PROPERTIES</source>
        <translation>PROPIEDADES DEL DOCUMENTO</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfToolbar</name>
    <message>
        <source>Previous page</source>
        <translation>Página anterior</translation>
    </message>
    <message>
        <source>Next page</source>
        <translation>Página siguiente</translation>
    </message>
    <message>
        <source>Hand (pan)</source>
        <translation>Mano (desplazar)</translation>
    </message>
    <message>
        <source>Search · Ctrl+F</source>
        <translation>Buscar · Ctrl+F</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation>Extraer</translation>
    </message>
    <message>
        <source>Extract to editable view</source>
        <translation>Extraer a vista editable</translation>
    </message>
    <message>
        <source>Extract with images</source>
        <translation>Extraer con imágenes</translation>
    </message>
    <message>
        <source>&lt;span style=&quot;color:%1&quot;&gt;Qt PDF&lt;/span&gt; · text layer %2 &lt;span style=&quot;color:%3&quot;&gt;▾&lt;/span&gt;</source>
        <translation>&lt;span style=&quot;color:%1&quot;&gt;Qt PDF&lt;/span&gt; · capa de texto %2 &lt;span style=&quot;color:%3&quot;&gt;▾&lt;/span&gt;</translation>
    </message>
</context>
<context>
    <name>qel_app::PdfViewerWidget</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>%1 of %2 · page %3</source>
        <translation>%1 de %2 · página %3</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Buscando…</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Sin resultados</translation>
    </message>
    <message>
        <source>scanned — text layer unavailable</source>
        <translation>escaneado — sin capa de texto</translation>
    </message>
</context>
<context>
    <name>qel_app::PluginsPanel</name>
    <message>
        <source>Plugins</source>
        <translation>Complementos</translation>
    </message>
    <message>
        <source>SANDBOXED  ·  WASM · isolated</source>
        <translation>EN ENTORNO AISLADO  ·  WASM · aislados</translation>
    </message>
    <message>
        <source>TRUSTED  ·  native · C ABI v1</source>
        <translation>DE CONFIANZA  ·  nativos · C ABI v1</translation>
    </message>
    <message>
        <source>WASM tier not available yet</source>
        <translation>El nivel WASM aún no está disponible</translation>
    </message>
    <message>
        <source>No plugins loaded</source>
        <translation>No hay complementos cargados</translation>
    </message>
    <message>
        <source>core</source>
        <translation>núcleo</translation>
    </message>
</context>
<context>
    <name>qel_app::ProjectSearchFile</name>
    <message>
        <source>Could not create the folder %1</source>
        <translation>No se pudo crear la carpeta %1</translation>
    </message>
</context>
<context>
    <name>qel_app::ProjectTreePanel</name>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Abrir carpeta</translation>
    </message>
    <message>
        <source>Projects Menu</source>
        <translation>Menú de proyectos</translation>
    </message>
    <message>
        <source>Collapse All</source>
        <translation>Contraer todo</translation>
    </message>
    <message>
        <source>The project has no folders. Add one from the list below: its context menu → “Add Folder to Project”.</source>
        <translation>El proyecto no tiene carpetas. Añada una de la lista de abajo: su menú contextual → «Añadir carpeta al proyecto».</translation>
    </message>
    <message>
        <source>No folders open yet.</source>
        <translation>Aún no hay carpetas abiertas.</translation>
    </message>
    <message>
        <source>Open Folder…</source>
        <translation>Abrir carpeta…</translation>
    </message>
    <message>
        <source>Open Project…</source>
        <translation>Abrir proyecto…</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Proyectos</translation>
    </message>
    <message>
        <source>The project file is not being written. The folders shown here differ from the file.</source>
        <translation>El archivo del proyecto no se está escribiendo. Las carpetas mostradas aquí difieren del archivo.</translation>
    </message>
    <message>
        <source>Project Menu</source>
        <translation>Menú del proyecto</translation>
    </message>
    <message>
        <source>Rename Project…</source>
        <translation>Cambiar nombre del proyecto…</translation>
    </message>
    <message>
        <source>Search Settings…</source>
        <translation>Configuración de búsqueda…</translation>
    </message>
    <message>
        <source>Exclude from Microsoft Defender…</source>
        <translation>Excluir de Microsoft Defender…</translation>
    </message>
    <message>
        <source>Close Project</source>
        <translation>Cerrar proyecto</translation>
    </message>
    <message>
        <source>Make Active Folder</source>
        <translation>Convertir en carpeta activa</translation>
    </message>
    <message>
        <source>Remove Folder</source>
        <translation>Quitar carpeta</translation>
    </message>
    <message>
        <source>Remove Folder from Project</source>
        <translation>Quitar carpeta del proyecto</translation>
    </message>
    <message>
        <source>Add Folder to Project</source>
        <translation>Añadir carpeta al proyecto</translation>
    </message>
</context>
<context>
    <name>qel_app::QuarantineBanner</name>
    <message>
        <source>Restore Anyway</source>
        <translation>Restaurar de todos modos</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>%1 not opened: the app crashed on it</source>
        <translation>%1 no se abrió: el programa falló al abrirlo</translation>
    </message>
    <message>
        <source>%1 not opened: looks binary, and no plugin accepts it</source>
        <translation>%1 no se abrió: parece binario y ningún complemento lo acepta</translation>
    </message>
    <message>
        <source>Unsaved changes to %1 not restored: the app crashed on them</source>
        <translation>Los cambios sin guardar de %1 no se restauraron: el programa falló con ellos</translation>
    </message>
</context>
<context>
    <name>qel_app::RecentMenuItem</name>
    <message>
        <source>Missing on disk</source>
        <translation>No está en el disco</translation>
    </message>
</context>
<context>
    <name>qel_app::RecoveryBanner</name>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Open beside</source>
        <translation>Abrir al lado</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>Learn more</source>
        <translation>Más información</translation>
    </message>
    <message>
        <source>%1 was deleted: the unsaved changes from the last session have nothing to apply to.</source>
        <translation>%1 se eliminó: los cambios sin guardar de la última sesión no tienen a qué aplicarse.</translation>
    </message>
    <message>
        <source>%1 changed on disk since the last session. Apply its unsaved changes to the new version?</source>
        <translation>%1 cambió en el disco desde la última sesión. ¿Aplicar sus cambios sin guardar a la nueva versión?</translation>
    </message>
    <message>
        <source>The unsaved changes from the last session could not be restored.</source>
        <translation>No se pudieron restaurar los cambios sin guardar de la última sesión.</translation>
    </message>
    <message>
        <source>%1 does not exist. Restore the unsaved text from the last session? Saving it creates the file.</source>
        <translation>%1 no existe. ¿Restaurar el texto sin guardar de la última sesión? Al guardarlo se crea el archivo.</translation>
    </message>
    <message>
        <source>%1 changed on disk: %2 of %3 unsaved changes from the last session no longer fit it.</source>
        <translation>%1 cambió en el disco: %2 de %3 cambios sin guardar de la última sesión ya no encajan.</translation>
    </message>
    <message>
        <source>%1 changed on disk: the unsaved changes from the last session no longer fit it (not fitting: %2).</source>
        <translation>%1 cambió en el disco: los cambios sin guardar de la última sesión ya no encajan (no encajan: %2).</translation>
    </message>
    <message>
        <source>%1 changed on disk: the unsaved changes from the last session no longer fit it.</source>
        <translation>%1 cambió en el disco: los cambios sin guardar de la última sesión ya no encajan.</translation>
    </message>
</context>
<context>
    <name>qel_app::RichDialogCard</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>qel_app::RichEditorWidget</name>
    <message>
        <source>Edit metadata (description)</source>
        <translation>Editar metadatos (descripción)</translation>
    </message>
    <message>
        <source>Loading book… %v / %m</source>
        <translation>Cargando libro… %v / %m</translation>
    </message>
    <message>
        <source>Back to document</source>
        <translation>Volver al documento</translation>
    </message>
    <message>
        <source>Answer the recovery banner before saving</source>
        <translation>Responda al aviso de recuperación antes de guardar</translation>
    </message>
    <message>
        <source>Cannot save %1: no enabled plug-in writes .%2 files</source>
        <translation>No se puede guardar %1: ningún complemento activado escribe archivos .%2</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>Guardando %1…</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Sin resultados</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 coincidencias</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>Paragraph style</source>
        <translation>Estilo de párrafo</translation>
    </message>
    <message>
        <source>Body</source>
        <translation>Cuerpo</translation>
    </message>
    <message>
        <source>Heading 1</source>
        <translation>Título 1</translation>
    </message>
    <message>
        <source>Heading 2</source>
        <translation>Título 2</translation>
    </message>
    <message>
        <source>Heading 3</source>
        <translation>Título 3</translation>
    </message>
    <message>
        <source>Heading 4</source>
        <translation>Título 4</translation>
    </message>
    <message>
        <source>Heading 5</source>
        <translation>Título 5</translation>
    </message>
    <message>
        <source>Heading 6</source>
        <translation>Título 6</translation>
    </message>
    <message>
        <source>Quote</source>
        <translation>Cita</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Código</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>Negrita</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>Cursiva</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>Subrayado</translation>
    </message>
    <message>
        <source>Strikethrough</source>
        <translation>Tachado</translation>
    </message>
    <message>
        <source>Bullet list</source>
        <translation>Lista con viñetas</translation>
    </message>
    <message>
        <source>Numbered list</source>
        <translation>Lista numerada</translation>
    </message>
    <message>
        <source>Align left</source>
        <translation>Alinear a la izquierda</translation>
    </message>
    <message>
        <source>Align centre</source>
        <translation>Centrar</translation>
    </message>
    <message>
        <source>Align right</source>
        <translation>Alinear a la derecha</translation>
    </message>
    <message>
        <source>Justify</source>
        <translation>Justificar</translation>
    </message>
    <message>
        <source>Link… · Ctrl+K</source>
        <translation>Enlace… · Ctrl+K</translation>
    </message>
    <message>
        <source>Image…</source>
        <translation>Imagen…</translation>
    </message>
    <message>
        <source>The metadata is not well-formed XML (line %1: %2)</source>
        <translation>Los metadatos no son XML bien formado (línea %1: %2)</translation>
    </message>
</context>
<context>
    <name>qel_app::ScanStatusSegment</name>
    <message>
        <source>Background work on folders</source>
        <translation>Trabajo en segundo plano en las carpetas</translation>
    </message>
    <message>
        <source>Index: finishing</source>
        <translation>Índice: terminando</translation>
    </message>
    <message>
        <source>Content index: %1 · writing the report</source>
        <translation>Índice de contenido: %1 · escribiendo el informe</translation>
    </message>
    <message>
        <source>Index %1 %</source>
        <translation>Índice %1 %</translation>
    </message>
    <message>
        <source>Content index: %1 · files %2 of %3 · %4 of %5 MB</source>
        <translation>Índice de contenido: %1 · archivos %2 de %3 · %4 de %5 MB</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>%1 of %2 · %3</source>
        <translation>%1 de %2 · %3</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Carpetas</translation>
    </message>
    <message>
        <source>Checking the file list · %1 of ~%2</source>
        <translation>Comprobando la lista de archivos · %1 de ~%2</translation>
    </message>
    <message>
        <source>Checking the file list · %1</source>
        <translation>Comprobando la lista de archivos · %1</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>En cola</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchFilterMenu</name>
    <message>
        <source>! before a pattern — exclude</source>
        <translation>! antes de un patrón — excluir</translation>
    </message>
    <message>
        <source>Exclude %1</source>
        <translation>Excluir %1</translation>
    </message>
    <message>
        <source>Include %1</source>
        <translation>Incluir %1</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Lenguajes</translation>
    </message>
    <message>
        <source>Purpose</source>
        <translation>Propósito</translation>
    </message>
    <message>
        <source>Yours</source>
        <translation>Suyos</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Proyecto</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchFragment</name>
    <message>
        <source>Previous match</source>
        <translation>Coincidencia anterior</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>Coincidencia siguiente</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>File unavailable</source>
        <translation>Archivo no disponible</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchHistoryMenu</name>
    <message>
        <source>Recent searches</source>
        <translation>Búsquedas recientes</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>↑ ↓ — select · Enter — search · Del — remove</source>
        <translation>↑ ↓ — seleccionar · Intro — buscar · Supr — quitar</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchRuleFiles</name>
    <message>
        <source>The file is not a regular file</source>
        <translation>No es un archivo normal</translation>
    </message>
    <message>
        <source>The file is larger than 1 MB</source>
        <translation>El archivo ocupa más de 1 MB</translation>
    </message>
    <message>
        <source>The file does not hold a JSON object</source>
        <translation>El archivo no contiene un objeto JSON</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchRules</name>
    <message>
        <source>%1:%2 could not be read</source>
        <translation>No se pudo leer %1:%2</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>No se pudo leer %1: %2</translation>
    </message>
</context>
<context>
    <name>qel_app::SearchRulesBlocks</name>
    <message>
        <source>Rules for all folders</source>
        <translation>Reglas para todas las carpetas</translation>
    </message>
    <message>
        <source>Respect .gitignore</source>
        <translation>Respetar .gitignore</translation>
    </message>
    <message>
        <source>Nested .gitignore files and .git/info/exclude too</source>
        <translation>También los .gitignore anidados y .git/info/exclude</translation>
    </message>
    <message>
        <source>Exclude</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Syntax</source>
        <translation>Sintaxis</translation>
    </message>
    <message>
        <source>One .gitignore pattern per line</source>
        <translation>Un patrón de .gitignore por línea</translation>
    </message>
    <message>
        <source>Open as File</source>
        <translation>Abrir como archivo</translation>
    </message>
    <message>
        <source>Save as Default</source>
        <translation>Guardar como predeterminado</translation>
    </message>
    <message>
        <source>Restore Default</source>
        <translation>Restaurar predeterminado</translation>
    </message>
    <message>
        <source>Reset to Factory</source>
        <translation>Restablecer de fábrica</translation>
    </message>
    <message>
        <source>The file changed on disk</source>
        <translation>El archivo cambió en el disco</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Cargar</translation>
    </message>
    <message>
        <source>Keep Mine</source>
        <translation>Conservar los míos</translation>
    </message>
    <message>
        <source>%1:%2 — %3</source>
        <translation>%1:%2 — %3</translation>
    </message>
    <message>
        <source>%1 could not be written.</source>
        <translation>No se pudo escribir %1.</translation>
    </message>
    <message>
        <source>The current rules will be replaced.</source>
        <translation>Se reemplazarán las reglas actuales.</translation>
    </message>
    <message>
        <source>File sets</source>
        <translation>Conjuntos de archivos</translation>
    </message>
    <message>
        <source>For the search filter and project rules</source>
        <translation>Para el filtro de búsqueda y las reglas de proyecto</translation>
    </message>
    <message>
        <source>Patterns, one per line</source>
        <translation>Patrones, uno por línea</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Cambiar nombre</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Restore Built-in</source>
        <translation>Restaurar el integrado</translation>
    </message>
    <message>
        <source>edited</source>
        <translation>modificado</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Lenguajes</translation>
    </message>
    <message>
        <source>Purpose</source>
        <translation>Propósito</translation>
    </message>
    <message>
        <source>Yours</source>
        <translation>Suyos</translation>
    </message>
    <message>
        <source>A set with this name exists</source>
        <translation>Ya existe un conjunto con este nombre</translation>
    </message>
    <message>
        <source>New set</source>
        <translation>Nuevo conjunto</translation>
    </message>
    <message>
        <source>Set name</source>
        <translation>Nombre del conjunto</translation>
    </message>
    <message>
        <source>%1 (copy)</source>
        <translation>%1 (copia)</translation>
    </message>
</context>
<context>
    <name>qel_app::SettingsView</name>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Interface language</source>
        <translation>Idioma de la interfaz</translation>
    </message>
    <message>
        <source>Menus, dialogs and messages</source>
        <translation>Menús, diálogos y mensajes</translation>
    </message>
    <message>
        <source>The new language applies after a restart</source>
        <translation>El nuevo idioma se aplica tras reiniciar</translation>
    </message>
    <message>
        <source>Restart now</source>
        <translation>Reiniciar ahora</translation>
    </message>
    <message>
        <source>Theme and appearance</source>
        <translation>Tema y apariencia</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Clara</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Oscura</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>Light or dark</source>
        <translation>Clara u oscura</translation>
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
        <translation>Variante de estilo</translation>
    </message>
    <message>
        <source>Slate — calm and native · Graphite — dense and fast</source>
        <translation>Slate — sereno y nativo · Graphite — denso y rápido</translation>
    </message>
    <message>
        <source>Comfortable</source>
        <translation>Cómoda</translation>
    </message>
    <message>
        <source>Dense</source>
        <translation>Densa</translation>
    </message>
    <message>
        <source>Interface density</source>
        <translation>Densidad de la interfaz</translation>
    </message>
    <message>
        <source>Accent color</source>
        <translation>Color de acento</translation>
    </message>
    <message>
        <source>Editor · code</source>
        <translation>Editor · código</translation>
    </message>
    <message>
        <source>Font family</source>
        <translation>Familia tipográfica</translation>
    </message>
    <message>
        <source>pt</source>
        <translation>pt</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Line height</source>
        <translation>Altura de línea</translation>
    </message>
    <message>
        <source>Interface · menus, tabs, status bar</source>
        <translation>Interfaz · menús, pestañas, barra de estado</translation>
    </message>
    <message>
        <source>Side panels · tree, Source Control</source>
        <translation>Paneles laterales · árbol, control de código</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Visualización</translation>
    </message>
    <message>
        <source>Line numbers</source>
        <translation>Números de línea</translation>
    </message>
    <message>
        <source>Current line highlight</source>
        <translation>Resaltar la línea actual</translation>
    </message>
    <message>
        <source>Wrap long lines</source>
        <translation>Ajustar líneas largas</translation>
    </message>
    <message>
        <source>Word wrap</source>
        <translation>Ajuste de línea</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Ninguno</translation>
    </message>
    <message>
        <source>Selection only</source>
        <translation>Solo en la selección</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todos</translation>
    </message>
    <message>
        <source>Show whitespace characters</source>
        <translation>Mostrar caracteres de espacio</translation>
    </message>
    <message>
        <source>Line ending markers</source>
        <translation>Marcas de fin de línea</translation>
    </message>
    <message>
        <source>CR, LF and CRLF are drawn as different arrows</source>
        <translation>CR, LF y CRLF se dibujan con flechas distintas</translation>
    </message>
    <message>
        <source>Code folding markers</source>
        <translation>Marcas de plegado de código</translation>
    </message>
    <message>
        <source>Column grid for wide characters</source>
        <translation>Cuadrícula de columnas para caracteres anchos</translation>
    </message>
    <message>
        <source>CJK characters and emoji occupy a whole number of columns</source>
        <translation>Los caracteres CJK y los emoji ocupan un número entero de columnas</translation>
    </message>
    <message>
        <source>px</source>
        <translation>px</translation>
    </message>
    <message>
        <source>Caret width</source>
        <translation>Ancho del cursor</translation>
    </message>
    <message>
        <source>Indentation</source>
        <translation>Sangría</translation>
    </message>
    <message>
        <source>Tabs</source>
        <translation>Tabuladores</translation>
    </message>
    <message>
        <source>Spaces</source>
        <translation>Espacios</translation>
    </message>
    <message>
        <source>Indent type</source>
        <translation>Tipo de sangría</translation>
    </message>
    <message>
        <source>Indent size</source>
        <translation>Tamaño de sangría</translation>
    </message>
    <message>
        <source>Tab width in columns</source>
        <translation>Ancho del tabulador en columnas</translation>
    </message>
    <message>
        <source>Auto-detect from open file</source>
        <translation>Detectar del archivo abierto</translation>
    </message>
    <message>
        <source>Guess type and width from content</source>
        <translation>Deducir tipo y ancho del contenido</translation>
    </message>
    <message>
        <source>Auto-indent new line</source>
        <translation>Sangría automática en línea nueva</translation>
    </message>
    <message>
        <source>Encoding and format</source>
        <translation>Codificación y formato</translation>
    </message>
    <message>
        <source>Encoding for new documents</source>
        <translation>Codificación de documentos nuevos</translation>
    </message>
    <message>
        <source>Line ending</source>
        <translation>Fin de línea</translation>
    </message>
    <message>
        <source>EOL</source>
        <translation>EOL</translation>
    </message>
    <message>
        <source>MiB</source>
        <translation>MiB</translation>
    </message>
    <message>
        <source>Large file threshold</source>
        <translation>Umbral de archivo grande</translation>
    </message>
    <message>
        <source>Above this — LargeText mode (mmap)</source>
        <translation>Por encima — modo LargeText (mmap)</translation>
    </message>
    <message>
        <source>Recent files</source>
        <translation>Archivos recientes</translation>
    </message>
    <message>
        <source>files</source>
        <translation>archivos</translation>
    </message>
    <message>
        <source>&quot;Open Recent&quot; list length</source>
        <translation>Longitud de la lista «Abrir reciente»</translation>
    </message>
    <message>
        <source>How many files to keep in File → Open Recent. 0 disables history.</source>
        <translation>Cuántos archivos guardar en Archivo → Abrir reciente. 0 desactiva el historial.</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sesión</translation>
    </message>
    <message>
        <source>Restore tabs on startup</source>
        <translation>Restaurar pestañas al iniciar</translation>
    </message>
    <message>
        <source>Reopen files that were open at last close. Only the main window remembers its session.</source>
        <translation>Reabrir los archivos abiertos al último cierre. Solo la ventana principal recuerda su sesión.</translation>
    </message>
    <message>
        <source>Keep unsaved changes</source>
        <translation>Conservar los cambios sin guardar</translation>
    </message>
    <message>
        <source>Unsaved changes and Untitled documents come back after any close, crash or restart.</source>
        <translation>Los cambios sin guardar y los documentos sin título vuelven tras cualquier cierre, fallo o reinicio.</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>Autosave</source>
        <translation>Autoguardado</translation>
    </message>
    <message>
        <source>At a fixed interval</source>
        <translation>A intervalo fijo</translation>
    </message>
    <message>
        <source>File watching</source>
        <translation>Vigilancia de archivos</translation>
    </message>
    <message>
        <source>Watch for external file changes</source>
        <translation>Vigilar cambios externos de archivos</translation>
    </message>
    <message>
        <source>Offer to reload when a file changes on disk</source>
        <translation>Ofrecer recargar cuando un archivo cambia en el disco</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Rendimiento</translation>
    </message>
    <message>
        <source>Large file index cache</source>
        <translation>Caché de índice de archivos grandes</translation>
    </message>
    <message>
        <source>Speeds up reopening</source>
        <translation>Acelera la reapertura</translation>
    </message>
    <message>
        <source>Project cache limit</source>
        <translation>Límite de caché del proyecto</translation>
    </message>
    <message>
        <source>Per project, in its .qel folder</source>
        <translation>Por proyecto, en su carpeta .qel</translation>
    </message>
    <message>
        <source>Document cache limit</source>
        <translation>Límite de caché de documentos</translation>
    </message>
    <message>
        <source>For files outside any project</source>
        <translation>Para archivos fuera de cualquier proyecto</translation>
    </message>
    <message>
        <source>Search index cache limit</source>
        <translation>Límite de caché del índice de búsqueda</translation>
    </message>
    <message>
        <source>For folders outside any project</source>
        <translation>Para carpetas fuera de cualquier proyecto</translation>
    </message>
    <message>
        <source>lines</source>
        <translation>líneas</translation>
    </message>
    <message>
        <source>Cache documents longer than</source>
        <translation>Guardar en caché documentos de más de</translation>
    </message>
    <message>
        <source>Shorter documents are not cached</source>
        <translation>Los documentos más cortos no se guardan en caché</translation>
    </message>
    <message>
        <source>Document cache</source>
        <translation>Caché de documentos</translation>
    </message>
    <message>
        <source>Clear document cache</source>
        <translation>Vaciar la caché de documentos</translation>
    </message>
    <message>
        <source>Defaults</source>
        <translation>Valores predeterminados</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Distinguir mayúsculas</translation>
    </message>
    <message>
        <source>Whole word</source>
        <translation>Palabra completa</translation>
    </message>
    <message>
        <source>Regular expressions</source>
        <translation>Expresiones regulares</translation>
    </message>
    <message>
        <source>Automatically switch search scope</source>
        <translation>Cambiar automáticamente el ámbito de búsqueda</translation>
    </message>
    <message>
        <source>Wrap search</source>
        <translation>Búsqueda circular</translation>
    </message>
    <message>
        <source>Highlight all matches</source>
        <translation>Resaltar todas las coincidencias</translation>
    </message>
    <message>
        <source>Keep search history between sessions</source>
        <translation>Conservar el historial de búsqueda entre sesiones</translation>
    </message>
    <message>
        <source>Exclude added folders and projects from Microsoft Defender automatically</source>
        <translation>Excluir automáticamente de Microsoft Defender las carpetas y proyectos añadidos</translation>
    </message>
    <message>
        <source>Check Exclusions</source>
        <translation>Comprobar exclusiones</translation>
    </message>
    <message>
        <source>Microsoft Defender exclusions</source>
        <translation>Exclusiones de Microsoft Defender</translation>
    </message>
    <message>
        <source>Content index</source>
        <translation>Índice de contenido</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vaciar</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Abrir carpeta</translation>
    </message>
    <message>
        <source>Indexes and file lists take %1</source>
        <translation>Los índices y las listas de archivos ocupan %1</translation>
    </message>
    <message>
        <source>Rules of a single project: the project&apos;s … menu → Search Settings…</source>
        <translation>Reglas de un solo proyecto: menú … del proyecto → Ajustes de búsqueda…</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Diseño</translation>
    </message>
    <message>
        <source>Page width</source>
        <translation>Ancho de página</translation>
    </message>
    <message>
        <source>Default zoom</source>
        <translation>Zoom predeterminado</translation>
    </message>
    <message>
        <source>Reading colors</source>
        <translation>Colores de lectura</translation>
    </message>
    <message>
        <source>Match theme</source>
        <translation>Según el tema</translation>
    </message>
    <message>
        <source>Paper</source>
        <translation>Papel</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Ajuste</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>Versión actual</translation>
    </message>
    <message>
        <source>Last checked</source>
        <translation>Última comprobación</translation>
    </message>
    <message>
        <source>Automatic updates</source>
        <translation>Actualizaciones automáticas</translation>
    </message>
    <message>
        <source>Automatically check for and download updates</source>
        <translation>Buscar y descargar actualizaciones automáticamente</translation>
    </message>
    <message>
        <source>Installing always requires confirmation</source>
        <translation>La instalación siempre requiere confirmación</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Día</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Semana</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Mes</translation>
    </message>
    <message>
        <source>Check frequency</source>
        <translation>Frecuencia de comprobación</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Comprobando…</translation>
    </message>
    <message>
        <source>Downloading… %1%</source>
        <translation>Descargando… %1%</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>Comprobar ahora</translation>
    </message>
    <message>
        <source>never checked</source>
        <translation>nunca comprobado</translation>
    </message>
    <message>
        <source>version %1 requires %2 or later</source>
        <translation>la versión %1 requiere %2 o posterior</translation>
    </message>
    <message>
        <source>version %1 available</source>
        <translation>versión %1 disponible</translation>
    </message>
    <message>
        <source>version %1 ready to install</source>
        <translation>versión %1 lista para instalar</translation>
    </message>
    <message>
        <source>check failed</source>
        <translation>la comprobación falló</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Apariencia</translation>
    </message>
    <message>
        <source>Fonts</source>
        <translation>Fuentes</translation>
    </message>
    <message>
        <source>Editor</source>
        <translation>Editor</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Archivos</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Búsqueda</translation>
    </message>
    <message>
        <source>Reading and documents</source>
        <translation>Lectura y documentos</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Actualizaciones</translation>
    </message>
    <message>
        <source>Search settings…</source>
        <translation>Buscar ajustes…</translation>
    </message>
    <message>
        <source>Reset section</source>
        <translation>Restablecer sección</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Exclusion list updated</source>
        <translation>Lista de exclusiones actualizada</translation>
    </message>
    <message>
        <source>Could not read the exclusion list</source>
        <translation>No se pudo leer la lista de exclusiones</translation>
    </message>
</context>
<context>
    <name>qel_app::SourceControlPanel</name>
    <message>
        <source>SOURCE CONTROL</source>
        <translation>CONTROL DE CÓDIGO FUENTE</translation>
    </message>
    <message>
        <source>✓  Commit</source>
        <translation>✓  Confirmar</translation>
    </message>
    <message>
        <source>Message (Ctrl+Enter to commit on %1)</source>
        <translation>Mensaje (Ctrl+Intro para confirmar en %1)</translation>
    </message>
    <message>
        <source>Unstage All</source>
        <translation>Quitar todo del índice</translation>
    </message>
    <message>
        <source>Stage All</source>
        <translation>Preparar todo</translation>
    </message>
    <message>
        <source>Discard All Changes</source>
        <translation>Descartar todos los cambios</translation>
    </message>
    <message>
        <source>Unstage Changes</source>
        <translation>Quitar del índice</translation>
    </message>
    <message>
        <source>Open Changes</source>
        <translation>Abrir cambios</translation>
    </message>
    <message>
        <source>Stage Changes</source>
        <translation>Preparar cambios</translation>
    </message>
    <message>
        <source>Add to .gitignore</source>
        <translation>Añadir a .gitignore</translation>
    </message>
    <message>
        <source>Discard Changes</source>
        <translation>Descartar cambios</translation>
    </message>
</context>
<context>
    <name>qel_app::TextView</name>
    <message>
        <source>Go To Line</source>
        <translation>Ir a la línea</translation>
    </message>
    <message>
        <source>Line:</source>
        <translation>Línea:</translation>
    </message>
</context>
<context>
    <name>qel_app::ZoomControl</name>
    <message>
        <source>Zoom out · Ctrl −</source>
        <translation>Alejar · Ctrl −</translation>
    </message>
    <message>
        <source>Zoom in · Ctrl +</source>
        <translation>Acercar · Ctrl +</translation>
    </message>
    <message>
        <source>Zoom level</source>
        <translation>Nivel de zoom</translation>
    </message>
</context>
<context>
    <name>qel_app::ZoomMenu</name>
    <message>
        <source>Zoom in</source>
        <translation>Acercar</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Alejar</translation>
    </message>
    <message>
        <source>Actual size</source>
        <translation>Tamaño real</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>Ajustar al ancho</translation>
    </message>
    <message>
        <source>Whole page</source>
        <translation>Página completa</translation>
    </message>
    <message>
        <source>Ctrl + wheel — smooth zoom · 50–400%</source>
        <translation>Ctrl + rueda — zoom suave · 50–400%</translation>
    </message>
</context>
<context>
    <name>qel_app::help::HelpWindow</name>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Concept</source>
        <translation>Concepto</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>Tarea</translation>
    </message>
    <message>
        <source>Reference</source>
        <translation>Referencia</translation>
    </message>
    <message>
        <source>Applies to</source>
        <translation>Se aplica a</translation>
    </message>
    <message>
        <source>Modes</source>
        <translation>Modos</translation>
    </message>
    <message>
        <source>updated %1</source>
        <translation>actualizado el %1</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <comment>the format of an article&apos;s update date</comment>
        <translation>dd/MM/yyyy</translation>
    </message>
    <message>
        <source>Nothing found for “%1”</source>
        <translation>No se encontró nada para «%1»</translation>
    </message>
    <message>
        <source>Articles: %1 · matches: %2</source>
        <translation>Artículos: %1 · coincidencias: %2</translation>
    </message>
    <message>
        <source>Help — Qel</source>
        <translation>Ayuda — Qel</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Adelante</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Contenido</translation>
    </message>
    <message>
        <source>Search help</source>
        <translation>Buscar en la ayuda</translation>
    </message>
    <message>
        <source>Type at least two characters</source>
        <translation>Escriba al menos dos caracteres</translation>
    </message>
    <message>
        <source>Article not found</source>
        <translation>Artículo no encontrado</translation>
    </message>
    <message>
        <source>The link leads to %1, and this help has no such article.</source>
        <translation>El enlace lleva a %1 y esta ayuda no tiene ese artículo.</translation>
    </message>
</context>
<context>
    <name>qel_app::updates::UpdateDialog</name>
    <message>
        <source>Update</source>
        <translation>Actualización</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Buscando actualizaciones…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>The latest version is already installed — %1.</source>
        <translation>Ya está instalada la última versión: %1.</translation>
    </message>
    <message>
        <source>Version %1 requires %2 or later.</source>
        <translation>La versión %1 requiere %2 o posterior.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Version %1 is available · %2</source>
        <translation>La versión %1 está disponible · %2</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>Abrir la página de descarga</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Downloading version %1…</source>
        <translation>Descargando la versión %1…</translation>
    </message>
    <message>
        <source>Version %1 is ready to install. The application will close and start again automatically, already updated.</source>
        <translation>La versión %1 está lista para instalarse. La aplicación se cerrará y volverá a abrirse sola, ya actualizada.</translation>
    </message>
    <message>
        <source>Install and Restart</source>
        <translation>Instalar y reiniciar</translation>
    </message>
    <message>
        <source>Installation is already underway. The application will close shortly and start again automatically, already updated.</source>
        <translation>La instalación ya está en curso. La aplicación se cerrará en breve y volverá a abrirse sola, ya actualizada.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
</context>
<context>
    <name>qel_app::updates::UpdateService</name>
    <message>
        <source>Could not reach the update server (%1). Check your Internet connection and try again later.</source>
        <translation>No se pudo contactar con el servidor de actualizaciones (%1). Compruebe su conexión a Internet e inténtelo más tarde.</translation>
    </message>
    <message>
        <source>no update server configured</source>
        <translation>no hay ningún servidor de actualizaciones configurado</translation>
    </message>
    <message>
        <source>Could not read the update list (%1). Try checking for updates later.</source>
        <translation>No se pudo leer la lista de actualizaciones (%1). Vuelva a buscar actualizaciones más tarde.</translation>
    </message>
    <message>
        <source>Could not verify the update&apos;s authenticity, download cancelled. Try checking for updates later.</source>
        <translation>No se pudo verificar la autenticidad de la actualización; descarga cancelada. Vuelva a buscar actualizaciones más tarde.</translation>
    </message>
    <message>
        <source>Could not start the download: the update details do not include a file address. Check for updates again.</source>
        <translation>No se pudo iniciar la descarga: los datos de la actualización no incluyen la dirección del archivo. Vuelva a buscar actualizaciones.</translation>
    </message>
    <message>
        <source>Could not create the download folder. Check the free disk space and permissions.</source>
        <translation>No se pudo crear la carpeta de descarga. Compruebe el espacio libre en disco y los permisos.</translation>
    </message>
    <message>
        <source>Could not write the file to the download folder. Check the free disk space and permissions.</source>
        <translation>No se pudo escribir el archivo en la carpeta de descarga. Compruebe el espacio libre en disco y los permisos.</translation>
    </message>
    <message>
        <source>The downloaded file turned out to be larger than expected, download stopped. Try again later.</source>
        <translation>El archivo descargado resultó más grande de lo esperado; descarga detenida. Inténtelo más tarde.</translation>
    </message>
    <message>
        <source>Could not write the update to disk. Check that there is enough free space.</source>
        <translation>No se pudo escribir la actualización en el disco. Compruebe que haya suficiente espacio libre.</translation>
    </message>
    <message>
        <source>The download stalled and was stopped. Check your Internet connection and try again.</source>
        <translation>La descarga se detuvo por falta de datos. Compruebe su conexión a Internet e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The download did not finish (%1). Check your Internet connection and try again.</source>
        <translation>La descarga no terminó (%1). Compruebe su conexión a Internet e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The downloaded file has the wrong size. Try downloading it again.</source>
        <translation>El archivo descargado tiene un tamaño incorrecto. Intente descargarlo de nuevo.</translation>
    </message>
    <message>
        <source>The downloaded update failed its integrity check. Try downloading it again.</source>
        <translation>La actualización descargada no superó la comprobación de integridad. Intente descargarla de nuevo.</translation>
    </message>
    <message>
        <source>Could not finish writing the update. Check the free disk space and try again.</source>
        <translation>No se pudo terminar de escribir la actualización. Compruebe el espacio libre en disco e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Could not verify the update&apos;s authenticity, the file was deleted. Download the update again.</source>
        <translation>No se pudo verificar la autenticidad de la actualización; el archivo se ha eliminado. Vuelva a descargar la actualización.</translation>
    </message>
    <message>
        <source>Installation did not finish with the application closing as expected. The installer may have hit an error or may still be running in the background. Check the version (Help → About) and, if the update was not applied, try installing it again.</source>
        <translation>La instalación no terminó con el cierre de la aplicación como se esperaba. Puede que el instalador haya encontrado un error o que siga ejecutándose en segundo plano. Compruebe la versión (Ayuda → Acerca de) y, si la actualización no se aplicó, intente instalarla de nuevo.</translation>
    </message>
</context>
</TS>
