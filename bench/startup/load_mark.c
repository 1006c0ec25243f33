// Preloaded into both programs by the start-up benchmark: writes the CLOCK_MONOTONIC time of
// the process's first web-view load request, in seconds, to the file named by
// ZELVO_BENCH_LOAD_MARK. Before that point the program starts (GTK, the setup step, the main
// window); after it WebKit loads the page. The cold-start figure holds both.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct _WebKitWebView WebKitWebView;
typedef void (*LoadUri)(WebKitWebView*, const char*);

static const char* mark_path;
static int marked;

__attribute__((constructor)) static void take_mark_path(void) {
  mark_path = getenv("ZELVO_BENCH_LOAD_MARK");
  // WebKit's child processes inherit the environment: keep them as they would be.
  unsetenv("LD_PRELOAD");
}

static void write_mark(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  FILE* file = mark_path ? fopen(mark_path, "w") : NULL;
  if (!file) return;
  fprintf(file, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
  fclose(file);
}

void webkit_web_view_load_uri(WebKitWebView* view, const char* uri) {
  if (!marked) {
    marked = 1;
    write_mark();
  }
  LoadUri real = (LoadUri)dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  if (!real) abort();
  real(view, uri);
}
