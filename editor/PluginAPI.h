/*
 * Qel plug-in C interface, ABI version 20.
 *
 * A plug-in is a shared library that exports exactly one function, editor_plugin_register. The
 * host loads the library, calls that function once and keeps the returned EditorPluginInfo for as
 * long as the library stays loaded. Everything below is a binary contract between separately
 * compiled modules: the size and every offset of each record are fixed (checked at the end of this
 * header) and never change within one ABI version. Plug-ins may be written in C (C99 or later) or
 * C++; this header compiles as either with -pedantic-errors.
 *
 * Contract
 *
 * Memory.
 *   - The EditorPluginInfo record and everything it points to (texts, extension lists, the theme
 *     document) are static data of the plug-in, valid until the library is unloaded.
 *   - Every other piece of memory a plug-in returns is allocated by the plug-in and handed back to
 *     it for freeing: through the `release` pointer stored in the returned record (EditorBuffer,
 *     EditorImage, EditorRichResult) or through the role's free entry (highlight_free,
 *     syntax_free and the version-control free entries). The host never frees plug-in memory
 *     itself and keeps no pointer into it after the free call.
 *   - The host zeroes an output record before the call. After the call it copies what it needs and
 *     then calls `release` when set, whatever the result, so a failing entry must leave its output
 *     zeroed or releasable. A buffer result of size 0 still has a non-null `data` (plug-ins of this
 *     system allocate max(size, 1) bytes with malloc).
 *   - Input the host passes (texts, byte spans, records) is valid only during the call.
 *
 * Strings.
 *   - A text is a const char* to UTF-8 ending in a NUL byte. A list is an array of texts ended by a
 *     null pointer. Extensions in lists are lower case and without the dot ("csv"); the host
 *     compares them byte for byte after lower-casing the asked extension, so "CSV" never matches.
 *   - Byte spans (const uint8_t*, uint64_t size) are not NUL-terminated. The text reader and
 *     writer receive and return UTF-8: the host decodes the file before read and encodes the
 *     result of write. Rich readers receive the file's own bytes and return UTF-8 bodies.
 *
 * Threads.
 *   - editor_plugin_register, initialize and shutdown are called on the host's start-up and exit
 *     thread, once each. No call of any kind follows shutdown.
 *   - rich_read, rich_read_ex, rich_write, recovery_diff and recovery_apply pass the plug-in's call
 *     gate: at most one of them runs inside a plug-in at a time, so they need not be re-entrant.
 *   - Every other entry may be called from any thread, several at once (different entries, and
 *     different highlighting sessions, concurrently). is_cancelled and progress callbacks are
 *     called on the calling thread from inside the entry; the language server's diagnostics
 *     callback may be called from any thread of the plug-in.
 *
 * Results.
 *   - Entries that return a status return EDITOR_OK (0) on success and one of the negative codes
 *     below on failure; any other non-zero value is also a failure of that one call. The plug-in
 *     stays loaded after a failed call.
 *   - No exception may cross the interface: a C++ plug-in catches everything at each entry and
 *     returns EDITOR_ERR_NO_MEMORY for an allocation failure and EDITOR_ERR_EXCEPTION for anything
 *     else.
 *   - The host tests every optional entry for null before use; a null entry is a role the plug-in
 *     does not offer. A plug-in fills only the fields of its roles and leaves every other one zero.
 *
 * Calling order: load, editor_plugin_register once, check of api_version (no other field is read
 * when it differs), check that id is unique, initialize(host) when set (non-zero refuses the
 * plug-in; the host pointer stays valid until shutdown), role calls, shutdown when set, unload.
 */
#ifndef EDITOR_PLUGIN_API_H
#define EDITOR_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EDITOR_PLUGIN_API_VERSION 20

/* Marks editor_plugin_register as the library's one export. */
#if defined(_WIN32)
#define EDITOR_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define EDITOR_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define EDITOR_PLUGIN_EXPORT
#endif

/* Status codes (int32_t). */
#define EDITOR_OK 0
#define EDITOR_ERR_NO_ENTRY (-2)       /* host only: neither rich_read_ex nor rich_read */
#define EDITOR_ERR_INVALID (-3)        /* bad argument, input not in the format, nothing found */
#define EDITOR_ERR_IO (-4)             /* the input could not be opened as a stream */
#define EDITOR_ERR_EXCEPTION (-5)      /* an unexpected failure caught at the boundary */
#define EDITOR_ERR_NO_MEMORY (-6)      /* an allocation failed */
#define EDITOR_ERR_NO_IDENTITY (-7)    /* version control: no author identity */
#define EDITOR_ERR_NOTHING_STAGED (-8) /* version control: nothing staged */
#define EDITOR_ERR_CONFLICTS (-9)      /* recovery: the data does not apply; count via out-arg */
#define EDITOR_ERR_CANCELLED (-10)     /* stopped because is_cancelled answered non-zero */
#define EDITOR_ERR_ENCRYPTED (-11)     /* the document is encrypted */

/* Capability bits (EditorPluginInfo.capabilities). */
#define EDITOR_CAP_FORMAT_READER 0x1u
#define EDITOR_CAP_FORMAT_WRITER 0x2u
#define EDITOR_CAP_HIGHLIGHTER 0x4u
#define EDITOR_CAP_THEME 0x8u
#define EDITOR_CAP_TOOL 0x10u
#define EDITOR_CAP_RENDERER 0x20u
#define EDITOR_CAP_VCS 0x40u
#define EDITOR_CAP_RICH_READER 0x80u
#define EDITOR_CAP_RICH_WRITER 0x100u
#define EDITOR_CAP_LSP 0x200u
#define EDITOR_CAP_PROJECT_TOOL 0x400u
#define EDITOR_CAP_SYNTAX_TREE 0x800u
#define EDITOR_CAP_IMAGE_DECODER 0x1000u
#define EDITOR_CAP_RECOVERY 0x2000u

/* Records of the rich-document, version-control and syntax-structure roles. */
typedef struct EditorRichResult EditorRichResult;
typedef struct EditorRichSource EditorRichSource;
typedef struct EditorRichReadOptions EditorRichReadOptions;
typedef struct EditorVcsLineChange EditorVcsLineChange;
typedef struct EditorVcsDiff EditorVcsDiff;
typedef struct EditorVcsStatusList EditorVcsStatusList;
typedef struct EditorVcsHunkList EditorVcsHunkList;
typedef struct EditorVcsHunk EditorVcsHunk;
typedef struct EditorSyntaxNode EditorSyntaxNode;
typedef struct EditorRange EditorRange;

/* The host's services, handed to initialize; lives until shutdown. */
typedef struct EditorHostApi {
    uint32_t api_version; /* EDITOR_PLUGIN_API_VERSION */
    /* One log line: level 0 DEBUG, 2 WARN, 3 ERROR, any other INFO; a null source shows as "?",
       a null message as an empty text. Returns what the formatted write returned. */
    int32_t (*log)(int32_t level, const char* source, const char* message);
} EditorHostApi;

/* An output byte buffer, zeroed by the host, filled and later released by the plug-in. */
typedef struct EditorBuffer EditorBuffer;
struct EditorBuffer {
    uint8_t* data;                       /* allocated by the plug-in */
    uint64_t size;                       /* valid bytes */
    uint64_t capacity;                   /* allocated bytes */
    void (*release)(EditorBuffer* self); /* frees data and clears data, size and capacity */
};

/* One coloured span of a highlight result. */
typedef struct EditorToken {
    uint64_t offset; /* in the text handed to highlight */
    uint64_t length;
    /* 0 plain, 1 comment, 2 keyword, 3 type, 4 string, 5 number, 6 operator, 7 function,
       8 variable, 9 punctuation, 10 heading, 11 link, 12 emphasis, 13 strong, 14 code_inline,
       15 table_header */
    uint32_t kind;
} EditorToken;

/* The output of image_decode, zeroed by the plug-in first. */
typedef struct EditorImage EditorImage;
struct EditorImage {
    uint32_t width;
    uint32_t height;
    uint32_t stride;      /* width * 4 */
    uint8_t* pixels;      /* height rows of RGBA, not premultiplied, malloc'd */
    uint64_t size;        /* height * stride */
    int32_t source_width; /* as stored, orientation applied */
    int32_t source_height;
    char* format;                       /* upper-case format name ("PNG"), malloc'd; may be null */
    void (*release)(EditorImage* self); /* frees pixels and format, zeroes the record */
};

/* One diagnostic of the language-server role. */
typedef struct EditorDiagnostic {
    uint64_t line;     /* 0-based */
    uint64_t column;   /* byte offset within the line's UTF-8 text */
    uint64_t length;   /* at least 1 */
    uint64_t severity; /* 0 error, 1 warning */
} EditorDiagnostic;

/* The input of lsp_start. */
typedef struct EditorLspConfig {
    const char* server_path;
    const char* compile_commands_dir; /* "" when there is none */
    const char* workspace_root;
} EditorLspConfig;

/* The input of project_configure. Results: 0 nothing done, 1 already up to date, 2 generated,
   3 no build-tool files in the project, 4 reading or writing failed. */
typedef struct EditorProjectRequest {
    const char* project_root;
    const char* current_document; /* "" when there is none */
    int32_t force;                /* non-zero: regenerate even when up to date */
} EditorProjectRequest;

/* Rich documents. A result is zeroed by the plug-in before it fills anything; everything it points
   to (except image_scheme) is the plug-in's and freed by its `release`. A source and read options
   are the host's, valid during the call. Bytes are not NUL-terminated; texts are. */

/* One image. In a result its name is what the body's URL image_scheme ":" name refers to. */
typedef struct EditorRichResource {
    const char* name;
    const char* mime; /* "image/jpeg"; may be null */
    const uint8_t* data;
    uint64_t size;
} EditorRichResource;

/* One chapter start: in a result the byte offset in the body (the host reads the low 32 bits),
   in a source the number of the text block where the chapter starts. */
typedef struct EditorRichMark {
    uint64_t position;
    const char* name; /* the chapter's source name; may be null */
} EditorRichMark;

/* Result kinds. */
#define EDITOR_RICH_PLAIN 0 /* body is plain text */
#define EDITOR_RICH_HTML 1  /* body is an HTML document */

/* The output of rich_read, rich_read_ex and recovery_apply. */
struct EditorRichResult {
    int32_t kind;  /* EDITOR_RICH_HTML or EDITOR_RICH_PLAIN */
    uint8_t* body; /* UTF-8 */
    uint64_t body_size;
    const char* image_scheme; /* "epub", "rtf", "fb2", "pdf"; static text, not freed */
    EditorRichResource* resources;
    uint64_t resource_count;
    EditorRichMark* marks;
    uint64_t mark_count;
    uint8_t* metadata; /* XML fragment (EPUB, FB2), kept by the host and handed to the writer */
    uint64_t metadata_size;
    uint8_t* package; /* the complete file as read (EPUB), for a faithful rewrite */
    uint64_t package_size;
    uint8_t* package_path; /* the package document inside the archive (EPUB) */
    uint64_t package_path_size;
    void (*release)(EditorRichResult* self); /* frees all of the above and zeroes the record */
    const char** warnings;                   /* warning codes of the reader, or null */
    uint64_t warning_count;
};

/* The input of rich_write and recovery_diff. */
struct EditorRichSource {
    const uint8_t* html; /* the edited document, UTF-8 */
    uint64_t html_size;
    const char* title;
    const uint8_t* metadata; /* from the reader; null when empty */
    uint64_t metadata_size;
    const uint8_t* package; /* from the reader; null when none */
    uint64_t package_size;
    const char* package_path;            /* may be empty */
    const char* image_scheme;            /* the scheme under which html refers to its images */
    const EditorRichResource* resources; /* images the writer must store */
    uint64_t resource_count;
    const EditorRichMark* marks; /* chapter marks by block number */
    uint64_t mark_count;
    const char* target_extension; /* lower case, of the file being written */
};

/* Read option flags. */
#define EDITOR_RICH_READ_IMAGES 0x1u     /* extract images as resources */
#define EDITOR_RICH_READ_PLAIN_TEXT 0x2u /* plain-text mode: a kind 0 result */

/* The options of rich_read_ex. A reader reads a field only when struct_size covers it (flags from
   8, max_image_pixels from 16, the callbacks and user only at 40), so shorter records of older
   hosts keep working; a null record or an uncovered field means that field's default. */
struct EditorRichReadOptions {
    uint32_t struct_size;                /* bytes the host filled; this host writes 40 */
    uint32_t flags;                      /* EDITOR_RICH_READ_ bits */
    uint64_t max_image_pixels;           /* 0 = the reader's default */
    int32_t (*is_cancelled)(void* user); /* non-zero: stop and return EDITOR_ERR_CANCELLED */
    void (*progress)(void* user, int32_t done, int32_t total);
    void* user;
};

/* Answers non-zero when the caller asks the plug-in to stop. */
typedef int32_t (*EditorIsCancelledFn)(void* ctx);
/* Receives the complete current diagnostics of one file; valid only during the call. */
typedef void (*EditorDiagnosticsFn)(void* user, const char* path, const EditorDiagnostic* items,
                                    uint64_t count);

/* The plug-in's one static record. */
typedef struct EditorPluginInfo {
    int32_t api_version;     /* must be EDITOR_PLUGIN_API_VERSION */
    const char* id;          /* reverse-domain identity, unique among loaded plug-ins */
    const char* name;        /* display name */
    const char* version;     /* may be null */
    const char* author;      /* may be null */
    const char* description; /* may be null */
    uint32_t capabilities;   /* EDITOR_CAP_ bits */

    int32_t (*initialize)(const EditorHostApi* host); /* non-zero refuses the plug-in */
    void (*shutdown)(void);

    /* Text reader and writer; also searched after each role's own list. */
    const char* const* supported_extensions;
    /* text is UTF-8 decoded by the host; out receives the UTF-8 text to show. */
    int32_t (*read)(const uint8_t* text, uint64_t size, EditorBuffer* out);
    /* text is the document as UTF-8; out receives UTF-8 that the host encodes and writes. */
    int32_t (*write)(const uint8_t* text, uint64_t size, EditorBuffer* out);

    /* Highlighter. */
    const char* const* highlight_extensions; /* may be null */
    void* (*highlight_create)(const char* language);
    void (*highlight_destroy)(void* session);
    int32_t (*highlight)(void* session, const char* text, uint64_t length, uint64_t start,
                         EditorIsCancelledFn is_cancelled, void* ctx, EditorToken** out,
                         uint64_t* count);
    void (*highlight_free)(EditorToken* tokens);

    /* Version control. */
    int32_t (*vcs_line_changes)(const char* path, const char* text, uint64_t length,
                                EditorVcsLineChange** items, uint64_t* count);
    void (*vcs_free_line_changes)(EditorVcsLineChange* items);
    int32_t (*vcs_file_status)(const char* path, int32_t* status);
    int32_t (*vcs_branch)(const char* path, EditorBuffer* out);
    void* reserved;
    void (*vcs_free_diff)(EditorVcsDiff* diff);
    int32_t (*vcs_status)(const char* root, EditorVcsStatusList** out);
    void (*vcs_free_status)(EditorVcsStatusList* list);
    void (*vcs_stage)(const char* path);
    void (*vcs_unstage)(const char* path);
    int32_t (*vcs_commit)(const char* root, const char* message);
    int32_t (*vcs_discard)(const char* path);
    int32_t (*vcs_ignore)(const char* path);
    int32_t (*vcs_diff)(const char* path, int32_t axis, EditorVcsDiff** diff,
                        EditorVcsHunkList** hunks);
    void (*vcs_free_text)(EditorVcsHunkList* hunks);
    int32_t (*vcs_apply_hunk)(const char* path, int32_t mode, int32_t hunk);
    int32_t (*vcs_hunk_at)(const char* path, const char* text, uint64_t length, uint64_t line,
                           EditorVcsHunk* out);
    void (*vcs_free_hunk)(EditorVcsHunk* hunk);

    /* Rich-document reader and writer. */
    const char* const* rich_extensions; /* may be null */
    int32_t (*rich_read)(const uint8_t* bytes, uint64_t size, EditorRichResult* out);
    uint32_t rich_features; /* bit 0 underline, bit 1 alignment, bit 2 lists; 0 = all three */
    int32_t (*rich_write)(const EditorRichSource* source, EditorBuffer* out);

    /* Language server. */
    void* (*lsp_start)(const EditorLspConfig* config, EditorDiagnosticsFn diagnostics, void* user);
    void (*lsp_stop)(void* server);
    int32_t (*lsp_handles_extension)(void* server, const char* extension);
    void (*lsp_did_open)(void* server, const char* path, const char* language_id, const char* text,
                         uint64_t size);
    void (*lsp_did_change)(void* server, const char* path, const char* text, uint64_t size);
    void (*lsp_did_close)(void* server, const char* path);

    /* Project tool. */
    int32_t (*project_configure)(const EditorProjectRequest* request);

    uint32_t rich_block_styles;    /* bit 0 "Quote", bit 1 "Code" */
    const char* rich_image_scheme; /* null means "img" */

    /* Syntax structure of a highlighting session. */
    int32_t (*syntax_folds)(void* session, EditorSyntaxNode** items, uint64_t* count);
    void (*syntax_free)(EditorSyntaxNode* items, uint64_t count);
    int32_t (*syntax_selection_chains)(void* session, const uint64_t* points, uint64_t point_count,
                                       uint64_t max_depth, EditorRange* out, uint64_t* counts);

    /* Image decoder. */
    const char* const* image_extensions; /* may be null */
    int32_t (*image_decode)(const uint8_t* bytes, uint64_t size, const uint64_t* max_pixels,
                            EditorImage* out);

    const char* theme_json; /* static UTF-8 JSON theme document, or null */

    /* Recovery channel. */
    int32_t (*recovery_diff)(const uint8_t* file_bytes, uint64_t size,
                             const EditorRichSource* current, EditorBuffer* blob);
    int32_t (*recovery_apply)(const uint8_t* file_bytes, uint64_t size, const uint8_t* blob,
                              uint64_t blob_size, EditorRichResult* out, uint64_t* conflicts);

    int32_t (*rich_read_ex)(const uint8_t* bytes, uint64_t size,
                            const EditorRichReadOptions* options, EditorRichResult* out);
} EditorPluginInfo;

/* The one export of every plug-in: returns its static record. */
EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void);

/* Layout checks: the records are those of C on x86-64 with natural alignment. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define EDITOR_ABI_CHECK(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define EDITOR_ABI_CHECK(cond, what) _Static_assert(cond, what)
#else
#define EDITOR_ABI_CHECK_JOIN2(a, b) a##b
#define EDITOR_ABI_CHECK_JOIN(a, b) EDITOR_ABI_CHECK_JOIN2(a, b)
#define EDITOR_ABI_CHECK(cond, what) \
    typedef char EDITOR_ABI_CHECK_JOIN(editor_abi_check_, __LINE__)[(cond) ? 1 : -1]
#endif

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define EDITOR_ABI_AT(type, field, offset) \
    EDITOR_ABI_CHECK(offsetof(type, field) == (offset), #type "." #field " offset")

EDITOR_ABI_CHECK(sizeof(size_t) == 8, "size_t is 64-bit");

EDITOR_ABI_CHECK(sizeof(EditorHostApi) == 16, "EditorHostApi size");
EDITOR_ABI_AT(EditorHostApi, api_version, 0x00);
EDITOR_ABI_AT(EditorHostApi, log, 0x08);

EDITOR_ABI_CHECK(sizeof(EditorBuffer) == 32, "EditorBuffer size");
EDITOR_ABI_AT(EditorBuffer, data, 0x00);
EDITOR_ABI_AT(EditorBuffer, size, 0x08);
EDITOR_ABI_AT(EditorBuffer, capacity, 0x10);
EDITOR_ABI_AT(EditorBuffer, release, 0x18);

EDITOR_ABI_CHECK(sizeof(EditorToken) == 24, "EditorToken size");
EDITOR_ABI_AT(EditorToken, offset, 0x00);
EDITOR_ABI_AT(EditorToken, length, 0x08);
EDITOR_ABI_AT(EditorToken, kind, 0x10);

EDITOR_ABI_CHECK(sizeof(EditorImage) == 56, "EditorImage size");
EDITOR_ABI_AT(EditorImage, width, 0x00);
EDITOR_ABI_AT(EditorImage, height, 0x04);
EDITOR_ABI_AT(EditorImage, stride, 0x08);
EDITOR_ABI_AT(EditorImage, pixels, 0x10);
EDITOR_ABI_AT(EditorImage, size, 0x18);
EDITOR_ABI_AT(EditorImage, source_width, 0x20);
EDITOR_ABI_AT(EditorImage, source_height, 0x24);
EDITOR_ABI_AT(EditorImage, format, 0x28);
EDITOR_ABI_AT(EditorImage, release, 0x30);

EDITOR_ABI_CHECK(sizeof(EditorDiagnostic) == 32, "EditorDiagnostic size");
EDITOR_ABI_AT(EditorDiagnostic, line, 0x00);
EDITOR_ABI_AT(EditorDiagnostic, column, 0x08);
EDITOR_ABI_AT(EditorDiagnostic, length, 0x10);
EDITOR_ABI_AT(EditorDiagnostic, severity, 0x18);

EDITOR_ABI_CHECK(sizeof(EditorLspConfig) == 24, "EditorLspConfig size");
EDITOR_ABI_AT(EditorLspConfig, server_path, 0x00);
EDITOR_ABI_AT(EditorLspConfig, compile_commands_dir, 0x08);
EDITOR_ABI_AT(EditorLspConfig, workspace_root, 0x10);

EDITOR_ABI_CHECK(sizeof(EditorProjectRequest) == 24, "EditorProjectRequest size");
EDITOR_ABI_AT(EditorProjectRequest, project_root, 0x00);
EDITOR_ABI_AT(EditorProjectRequest, current_document, 0x08);
EDITOR_ABI_AT(EditorProjectRequest, force, 0x10);

EDITOR_ABI_CHECK(sizeof(EditorRichResource) == 32, "EditorRichResource size");
EDITOR_ABI_AT(EditorRichResource, name, 0x00);
EDITOR_ABI_AT(EditorRichResource, mime, 0x08);
EDITOR_ABI_AT(EditorRichResource, data, 0x10);
EDITOR_ABI_AT(EditorRichResource, size, 0x18);

EDITOR_ABI_CHECK(sizeof(EditorRichMark) == 16, "EditorRichMark size");
EDITOR_ABI_AT(EditorRichMark, position, 0x00);
EDITOR_ABI_AT(EditorRichMark, name, 0x08);

EDITOR_ABI_CHECK(sizeof(EditorRichResult) == 136, "EditorRichResult size");
EDITOR_ABI_AT(EditorRichResult, kind, 0x00);
EDITOR_ABI_AT(EditorRichResult, body, 0x08);
EDITOR_ABI_AT(EditorRichResult, body_size, 0x10);
EDITOR_ABI_AT(EditorRichResult, image_scheme, 0x18);
EDITOR_ABI_AT(EditorRichResult, resources, 0x20);
EDITOR_ABI_AT(EditorRichResult, resource_count, 0x28);
EDITOR_ABI_AT(EditorRichResult, marks, 0x30);
EDITOR_ABI_AT(EditorRichResult, mark_count, 0x38);
EDITOR_ABI_AT(EditorRichResult, metadata, 0x40);
EDITOR_ABI_AT(EditorRichResult, metadata_size, 0x48);
EDITOR_ABI_AT(EditorRichResult, package, 0x50);
EDITOR_ABI_AT(EditorRichResult, package_size, 0x58);
EDITOR_ABI_AT(EditorRichResult, package_path, 0x60);
EDITOR_ABI_AT(EditorRichResult, package_path_size, 0x68);
EDITOR_ABI_AT(EditorRichResult, release, 0x70);
EDITOR_ABI_AT(EditorRichResult, warnings, 0x78);
EDITOR_ABI_AT(EditorRichResult, warning_count, 0x80);

EDITOR_ABI_CHECK(sizeof(EditorRichSource) == 112, "EditorRichSource size");
EDITOR_ABI_AT(EditorRichSource, html, 0x00);
EDITOR_ABI_AT(EditorRichSource, html_size, 0x08);
EDITOR_ABI_AT(EditorRichSource, title, 0x10);
EDITOR_ABI_AT(EditorRichSource, metadata, 0x18);
EDITOR_ABI_AT(EditorRichSource, metadata_size, 0x20);
EDITOR_ABI_AT(EditorRichSource, package, 0x28);
EDITOR_ABI_AT(EditorRichSource, package_size, 0x30);
EDITOR_ABI_AT(EditorRichSource, package_path, 0x38);
EDITOR_ABI_AT(EditorRichSource, image_scheme, 0x40);
EDITOR_ABI_AT(EditorRichSource, resources, 0x48);
EDITOR_ABI_AT(EditorRichSource, resource_count, 0x50);
EDITOR_ABI_AT(EditorRichSource, marks, 0x58);
EDITOR_ABI_AT(EditorRichSource, mark_count, 0x60);
EDITOR_ABI_AT(EditorRichSource, target_extension, 0x68);

EDITOR_ABI_CHECK(sizeof(EditorRichReadOptions) == 40, "EditorRichReadOptions size");
EDITOR_ABI_AT(EditorRichReadOptions, struct_size, 0x00);
EDITOR_ABI_AT(EditorRichReadOptions, flags, 0x04);
EDITOR_ABI_AT(EditorRichReadOptions, max_image_pixels, 0x08);
EDITOR_ABI_AT(EditorRichReadOptions, is_cancelled, 0x10);
EDITOR_ABI_AT(EditorRichReadOptions, progress, 0x18);
EDITOR_ABI_AT(EditorRichReadOptions, user, 0x20);

EDITOR_ABI_CHECK(sizeof(EditorPluginInfo) == 456, "EditorPluginInfo size");
EDITOR_ABI_AT(EditorPluginInfo, api_version, 0x000);
EDITOR_ABI_AT(EditorPluginInfo, id, 0x008);
EDITOR_ABI_AT(EditorPluginInfo, name, 0x010);
EDITOR_ABI_AT(EditorPluginInfo, version, 0x018);
EDITOR_ABI_AT(EditorPluginInfo, author, 0x020);
EDITOR_ABI_AT(EditorPluginInfo, description, 0x028);
EDITOR_ABI_AT(EditorPluginInfo, capabilities, 0x030);
EDITOR_ABI_AT(EditorPluginInfo, initialize, 0x038);
EDITOR_ABI_AT(EditorPluginInfo, shutdown, 0x040);
EDITOR_ABI_AT(EditorPluginInfo, supported_extensions, 0x048);
EDITOR_ABI_AT(EditorPluginInfo, read, 0x050);
EDITOR_ABI_AT(EditorPluginInfo, write, 0x058);
EDITOR_ABI_AT(EditorPluginInfo, highlight_extensions, 0x060);
EDITOR_ABI_AT(EditorPluginInfo, highlight_create, 0x068);
EDITOR_ABI_AT(EditorPluginInfo, highlight_destroy, 0x070);
EDITOR_ABI_AT(EditorPluginInfo, highlight, 0x078);
EDITOR_ABI_AT(EditorPluginInfo, highlight_free, 0x080);
EDITOR_ABI_AT(EditorPluginInfo, vcs_line_changes, 0x088);
EDITOR_ABI_AT(EditorPluginInfo, vcs_free_line_changes, 0x090);
EDITOR_ABI_AT(EditorPluginInfo, vcs_file_status, 0x098);
EDITOR_ABI_AT(EditorPluginInfo, vcs_branch, 0x0a0);
EDITOR_ABI_AT(EditorPluginInfo, reserved, 0x0a8);
EDITOR_ABI_AT(EditorPluginInfo, vcs_free_diff, 0x0b0);
EDITOR_ABI_AT(EditorPluginInfo, vcs_status, 0x0b8);
EDITOR_ABI_AT(EditorPluginInfo, vcs_free_status, 0x0c0);
EDITOR_ABI_AT(EditorPluginInfo, vcs_stage, 0x0c8);
EDITOR_ABI_AT(EditorPluginInfo, vcs_unstage, 0x0d0);
EDITOR_ABI_AT(EditorPluginInfo, vcs_commit, 0x0d8);
EDITOR_ABI_AT(EditorPluginInfo, vcs_discard, 0x0e0);
EDITOR_ABI_AT(EditorPluginInfo, vcs_ignore, 0x0e8);
EDITOR_ABI_AT(EditorPluginInfo, vcs_diff, 0x0f0);
EDITOR_ABI_AT(EditorPluginInfo, vcs_free_text, 0x0f8);
EDITOR_ABI_AT(EditorPluginInfo, vcs_apply_hunk, 0x100);
EDITOR_ABI_AT(EditorPluginInfo, vcs_hunk_at, 0x108);
EDITOR_ABI_AT(EditorPluginInfo, vcs_free_hunk, 0x110);
EDITOR_ABI_AT(EditorPluginInfo, rich_extensions, 0x118);
EDITOR_ABI_AT(EditorPluginInfo, rich_read, 0x120);
EDITOR_ABI_AT(EditorPluginInfo, rich_features, 0x128);
EDITOR_ABI_AT(EditorPluginInfo, rich_write, 0x130);
EDITOR_ABI_AT(EditorPluginInfo, lsp_start, 0x138);
EDITOR_ABI_AT(EditorPluginInfo, lsp_stop, 0x140);
EDITOR_ABI_AT(EditorPluginInfo, lsp_handles_extension, 0x148);
EDITOR_ABI_AT(EditorPluginInfo, lsp_did_open, 0x150);
EDITOR_ABI_AT(EditorPluginInfo, lsp_did_change, 0x158);
EDITOR_ABI_AT(EditorPluginInfo, lsp_did_close, 0x160);
EDITOR_ABI_AT(EditorPluginInfo, project_configure, 0x168);
EDITOR_ABI_AT(EditorPluginInfo, rich_block_styles, 0x170);
EDITOR_ABI_AT(EditorPluginInfo, rich_image_scheme, 0x178);
EDITOR_ABI_AT(EditorPluginInfo, syntax_folds, 0x180);
EDITOR_ABI_AT(EditorPluginInfo, syntax_free, 0x188);
EDITOR_ABI_AT(EditorPluginInfo, syntax_selection_chains, 0x190);
EDITOR_ABI_AT(EditorPluginInfo, image_extensions, 0x198);
EDITOR_ABI_AT(EditorPluginInfo, image_decode, 0x1a0);
EDITOR_ABI_AT(EditorPluginInfo, theme_json, 0x1a8);
EDITOR_ABI_AT(EditorPluginInfo, recovery_diff, 0x1b0);
EDITOR_ABI_AT(EditorPluginInfo, recovery_apply, 0x1b8);
EDITOR_ABI_AT(EditorPluginInfo, rich_read_ex, 0x1c0);
#endif /* 64-bit */

/* ---- Version-control and syntax-structure records ---- */

/* One change mark; the host uses the low 32 bits of each number. Kind 2 marks deleted lines
   and covers only first_line; any other kind covers line_count lines from first_line. */
struct EditorVcsLineChange {
    uint64_t kind;
    uint64_t first_line; /* 0-based */
    uint64_t line_count;
};

typedef struct EditorVcsStatusEntry {
    const char* path;      /* relative to the repository root, '/'-separated */
    int32_t index_code;    /* non-zero: listed under the staged changes */
    int32_t worktree_code; /* non-zero: listed under the changes */
} EditorVcsStatusEntry;

struct EditorVcsStatusList {
    EditorVcsStatusEntry* entries;
    uint64_t count;
};

/* A changed part of a diff line, in bytes of its UTF-8 text. */
typedef struct EditorVcsSpan {
    int32_t start;
    int32_t length;
} EditorVcsSpan;

typedef struct EditorVcsDiffLine {
    int32_t kind;       /* context, added or removed, as the diff view tells them apart */
    uint64_t number_a;  /* low 32 bits used */
    uint64_t number_b;  /* low 32 bits used */
    const char* text;   /* null means empty */
    EditorVcsSpan* spans; /* or null */
    uint64_t span_count;
} EditorVcsDiffLine;

struct EditorVcsDiff {
    EditorVcsDiffLine* lines; /* in display order */
    uint64_t line_count;
    int32_t first_count;
    int32_t second_count;
    char label[16]; /* Latin-1, NUL-padded; all 16 bytes may be used */
};

/* The numbers of a unified-diff hunk header: 1-based start lines and line counts. */
typedef struct EditorVcsHunkItem {
    int32_t old_start;
    int32_t old_count;
    int32_t new_start;
    int32_t new_count;
    const char* header; /* null means empty */
} EditorVcsHunkItem;

struct EditorVcsHunkList {
    EditorVcsHunkItem* items; /* an item's index is the hunk argument of vcs_apply_hunk */
    uint64_t count;
};

/* Allocated by the host, filled by vcs_hunk_at, released with vcs_free_hunk. */
struct EditorVcsHunk {
    int32_t index;
    int32_t first_line;
    int32_t last_line;
    const char* text; /* null: no hunk at that line */
    char label[16];   /* Latin-1, NUL-padded */
};

struct EditorSyntaxNode {
    uint64_t reserved0;
    uint64_t reserved1;
    uint64_t start_line; /* 0-based */
    uint64_t end_line;   /* 0-based */
    int32_t parent;      /* index of the enclosing node in the same array, or -1 */
    int32_t depth;
    const char* name;    /* may be null */
};

/* Bounds of one enclosing range, as two positions of the document. */
struct EditorRange {
    uint64_t start;
    uint64_t end;
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
EDITOR_ABI_CHECK(sizeof(EditorVcsLineChange) == 24, "EditorVcsLineChange size");
EDITOR_ABI_AT(EditorVcsLineChange, kind, 0x00);
EDITOR_ABI_AT(EditorVcsLineChange, first_line, 0x08);
EDITOR_ABI_AT(EditorVcsLineChange, line_count, 0x10);

EDITOR_ABI_CHECK(sizeof(EditorVcsStatusEntry) == 16, "EditorVcsStatusEntry size");
EDITOR_ABI_AT(EditorVcsStatusEntry, path, 0x00);
EDITOR_ABI_AT(EditorVcsStatusEntry, index_code, 0x08);
EDITOR_ABI_AT(EditorVcsStatusEntry, worktree_code, 0x0c);

EDITOR_ABI_CHECK(sizeof(EditorVcsStatusList) == 16, "EditorVcsStatusList size");
EDITOR_ABI_AT(EditorVcsStatusList, entries, 0x00);
EDITOR_ABI_AT(EditorVcsStatusList, count, 0x08);

EDITOR_ABI_CHECK(sizeof(EditorVcsSpan) == 8, "EditorVcsSpan size");
EDITOR_ABI_AT(EditorVcsSpan, start, 0x00);
EDITOR_ABI_AT(EditorVcsSpan, length, 0x04);

EDITOR_ABI_CHECK(sizeof(EditorVcsDiffLine) == 48, "EditorVcsDiffLine size");
EDITOR_ABI_AT(EditorVcsDiffLine, kind, 0x00);
EDITOR_ABI_AT(EditorVcsDiffLine, number_a, 0x08);
EDITOR_ABI_AT(EditorVcsDiffLine, number_b, 0x10);
EDITOR_ABI_AT(EditorVcsDiffLine, text, 0x18);
EDITOR_ABI_AT(EditorVcsDiffLine, spans, 0x20);
EDITOR_ABI_AT(EditorVcsDiffLine, span_count, 0x28);

EDITOR_ABI_CHECK(sizeof(EditorVcsDiff) == 40, "EditorVcsDiff size");
EDITOR_ABI_AT(EditorVcsDiff, lines, 0x00);
EDITOR_ABI_AT(EditorVcsDiff, line_count, 0x08);
EDITOR_ABI_AT(EditorVcsDiff, first_count, 0x10);
EDITOR_ABI_AT(EditorVcsDiff, second_count, 0x14);
EDITOR_ABI_AT(EditorVcsDiff, label, 0x18);

EDITOR_ABI_CHECK(sizeof(EditorVcsHunkItem) == 24, "EditorVcsHunkItem size");
EDITOR_ABI_AT(EditorVcsHunkItem, old_start, 0x00);
EDITOR_ABI_AT(EditorVcsHunkItem, old_count, 0x04);
EDITOR_ABI_AT(EditorVcsHunkItem, new_start, 0x08);
EDITOR_ABI_AT(EditorVcsHunkItem, new_count, 0x0c);
EDITOR_ABI_AT(EditorVcsHunkItem, header, 0x10);

EDITOR_ABI_CHECK(sizeof(EditorVcsHunkList) == 16, "EditorVcsHunkList size");
EDITOR_ABI_AT(EditorVcsHunkList, items, 0x00);
EDITOR_ABI_AT(EditorVcsHunkList, count, 0x08);

EDITOR_ABI_CHECK(sizeof(EditorVcsHunk) == 40, "EditorVcsHunk size");
EDITOR_ABI_AT(EditorVcsHunk, index, 0x00);
EDITOR_ABI_AT(EditorVcsHunk, first_line, 0x04);
EDITOR_ABI_AT(EditorVcsHunk, last_line, 0x08);
EDITOR_ABI_AT(EditorVcsHunk, text, 0x10);
EDITOR_ABI_AT(EditorVcsHunk, label, 0x18);

EDITOR_ABI_CHECK(sizeof(EditorSyntaxNode) == 48, "EditorSyntaxNode size");
EDITOR_ABI_AT(EditorSyntaxNode, reserved0, 0x00);
EDITOR_ABI_AT(EditorSyntaxNode, reserved1, 0x08);
EDITOR_ABI_AT(EditorSyntaxNode, start_line, 0x10);
EDITOR_ABI_AT(EditorSyntaxNode, end_line, 0x18);
EDITOR_ABI_AT(EditorSyntaxNode, parent, 0x20);
EDITOR_ABI_AT(EditorSyntaxNode, depth, 0x24);
EDITOR_ABI_AT(EditorSyntaxNode, name, 0x28);

EDITOR_ABI_CHECK(sizeof(EditorRange) == 16, "EditorRange size");
EDITOR_ABI_AT(EditorRange, start, 0x00);
EDITOR_ABI_AT(EditorRange, end, 0x08);
#endif /* 64-bit */

#ifdef __cplusplus
}
#endif

#endif /* EDITOR_PLUGIN_API_H */
