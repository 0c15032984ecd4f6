/* The floor: the least that a program must do to set the code-page byte of
 * every drawing of a folder tree. No buffering beyond the list of paths.
 *
 *   tessaro_floor [-p] [-r] [-l] [-t THREADS] DIR INDEX
 *
 * For every file whose name matches *.znf, compared without regard to case,
 * it makes these calls and no others: open (openat against the folder's
 * descriptor; with -p, open by the full path, as a program that first lists
 * every path must), the lock that Tessaro takes (an open-file-description
 * write lock, taken without waiting; a drawing held by another is left
 * alone), pread of the 6-byte tag at 0, pread of the byte at 19, pwrite of
 * the byte when the tag is supported and the byte differs, close. With -r it
 * also honours the read-only mark (no write permission bit) as the job asks:
 * a process that may override permission bits (root) checks it with an
 * fstat after the open; for any other the open itself refuses. With -l it
 * lists every drawing's full path first and converts them afterwards, in
 * that order, as a program must that reports on the whole list (implies
 * -p). With -t it lists the same way and then converts with THREADS
 * threads (0: one per processor this process may run on): each thread takes
 * the next drawing of the list, one at a time, until the list is done; the
 * calls per drawing are the same. Without -t the program is single-threaded and, without -l,
 * handles each drawing as it finds it. Folders are read with
 * opendir/readdir; the entry type comes from readdir, so no file is
 * stat'ed. Prints the number of drawings found and rewritten. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int by_path, check_mark, list_first, threads = -1;
static char** listed;
static size_t listed_count, listed_room;
static unsigned char target;
static unsigned long found, rewritten, failed;

static int is_drawing_name(const char* name) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".znf") == 0;
}

static int supported(const char tag[6]) {
  return memcmp(tag, "QV1014", 6) == 0 || memcmp(tag, "QV1015", 6) == 0 || memcmp(tag, "QV1018", 6) == 0 ||
         memcmp(tag, "QV1021", 6) == 0;
}

/* What became of one drawing. */
enum outcome { LEFT, REWRITTEN, FAILED };

static enum outcome convert(int dirfd, const char* path, const char* name) {
  int fd = by_path ? open(path, O_RDWR | O_CLOEXEC) : openat(dirfd, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return FAILED;
  if (check_mark) {
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      close(fd);
      return FAILED;
    }
  }
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  char tag[6];
  unsigned char byte;
  enum outcome result = LEFT;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0 || pread(fd, tag, 6, 0) != 6 || pread(fd, &byte, 1, 19) != 1) {
    result = FAILED;
  } else if (supported(tag) && byte != target) {
    result = pwrite(fd, &target, 1, 19) == 1 ? REWRITTEN : FAILED;
  }
  close(fd);
  return result;
}

static void count(enum outcome result) {
  if (result == REWRITTEN) ++rewritten;
  if (result == FAILED) ++failed;
}

/* The threads of -t: each takes the next listed drawing until none is left,
 * and adds its counts to the totals when done. */
static atomic_size_t next_listed;
static pthread_mutex_t totals_lock = PTHREAD_MUTEX_INITIALIZER;

static void* convert_listed(void* unused) {
  (void)unused;
  unsigned long mine_rewritten = 0, mine_failed = 0;
  for (size_t i; (i = atomic_fetch_add_explicit(&next_listed, 1, memory_order_relaxed)) < listed_count;) {
    enum outcome result = convert(AT_FDCWD, listed[i], NULL);
    mine_rewritten += result == REWRITTEN;
    mine_failed += result == FAILED;
  }
  pthread_mutex_lock(&totals_lock);
  rewritten += mine_rewritten;
  failed += mine_failed;
  pthread_mutex_unlock(&totals_lock);
  return NULL;
}

/* The processors this process may run on (what taskset leaves it). */
static int processors(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

static void walk(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  struct dirent* e;
  size_t len = strlen(folder);
  char* path = malloc(len + 258);
  if (!path) {
    closedir(dir);
    return;
  }
  memcpy(path, folder, len);
  path[len] = '/';
  while ((e = readdir(dir)) != NULL) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    strcpy(path + len + 1, e->d_name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      walk(path);
    } else if (is_drawing_name(e->d_name)) {
      ++found;
      if (!list_first) {
        count(convert(dirfd(dir), path, e->d_name));
      } else {
        if (listed_count == listed_room) {
          listed_room = listed_room ? 2 * listed_room : 1024;
          char** grown = realloc(listed, listed_room * sizeof *listed);
          if (!grown) abort();
          listed = grown;
        }
        listed[listed_count] = strdup(path);
        if (!listed[listed_count]) abort();
        ++listed_count;
      }
    }
  }
  free(path);
  closedir(dir);
}

int main(int argc, char** argv) {
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    if (strcmp(argv[arg], "-p") == 0) {
      by_path = 1;
    } else if (strcmp(argv[arg], "-l") == 0) {
      by_path = list_first = 1;
    } else if (strcmp(argv[arg], "-t") == 0 && arg + 1 < argc) {
      char* end;
      threads = (int)strtol(argv[++arg], &end, 10);
      if (*end || threads < 0) threads = -2;
      if (threads == 0) threads = processors();
      by_path = list_first = 1;
    } else if (strcmp(argv[arg], "-r") == 0) {
      struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
      struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
      memset(data, 0, sizeof data);
      check_mark = syscall(SYS_capget, &header, data) != 0 ||
                   (data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective & CAP_TO_MASK(CAP_DAC_OVERRIDE)) != 0;
    } else {
      break;
    }
  }
  if (argc - arg != 2 || threads == -2) {
    fprintf(stderr, "usage: tessaro_floor [-p] [-r] [-l] [-t THREADS] DIR INDEX\n");
    return 2;
  }
  target = (unsigned char)atoi(argv[arg + 1]);
  walk(argv[arg]);
  if (threads > 0) {
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    if (!ids) abort();
    int started = 0;
    for (; started < threads; ++started) {
      int error = pthread_create(&ids[started], NULL, convert_listed, NULL);
      if (error) {
        fprintf(stderr, "tessaro_floor: thread %d: %s\n", started + 1, strerror(error));
        break;
      }
    }
    if (started == 0) return 1;
    for (int t = 0; t < started; ++t) pthread_join(ids[t], NULL);
    free(ids);
  } else {
    for (size_t i = 0; i < listed_count; ++i) count(convert(AT_FDCWD, listed[i], NULL));
  }
  printf("%lu drawings found, %lu rewritten, %lu failed\n", found, rewritten, failed);
  return 0;
}
