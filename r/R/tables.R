whole_numbers <- function(values, name, low, high) {
  if (!is.numeric(values) || length(values) == 0 || anyNA(values) || any(values != round(values))) {
    stop(sprintf("%s must be whole numbers", name), call. = FALSE)
  }
  outside <- values[values < low | values > high]
  if (length(outside) > 0) {
    stop(sprintf("%s = %s lies outside %d to %d", name, format(outside[1], scientific = FALSE), low, high),
         call. = FALSE)
  }
  sort(unique(as.integer(values)))
}

# The table files are a few megabytes; this is far beyond any of them.
TableFileLimit <- 256e6

table_of_csv <- function(csv, handle) {
  frame <- utils::read.csv(text = csv, stringsAsFactors = FALSE, na.strings = "")
  structure(frame, mirvo_table = handle, class = c("mirvo_table", "data.frame"))
}

#' A table of critical values
#'
#' Runs the sweep of \command{mirvo table} for the design: one cell a p-r in
#' \code{dims} and a sample length in \code{T}, each the job that
#' \command{mirvo run} would run, N repetitions, and the response surfaces
#' over the sample lengths. Gives the rows of PREFIX.table.csv as a data
#' frame, the same numbers to the digit. With \code{out} = PREFIX the table
#' files PREFIX.table.md, .csv and .json and the finished cells in
#' PREFIX.cells/ are written as the command line writes them, and an
#' interrupted table goes on from its finished cells at the next call. A
#' cell the job check refuses is left out with a warning giving the reason.
#'
#' @inheritParams simulate.mirvo_design
#' @param design a \code{\link{mirvo_design}}.
#' @param dims the values of p-r.
#' @param T the sample lengths.
#' @param N repetitions per cell.
#' @param out a prefix for the table files, or \code{NULL} to write none.
#' @param statistic the statistics of the cells: the trace statistic, the
#'   maximum-eigenvalue statistic, or both (the column \code{statistic}
#'   tells them apart).
#' @return A data frame of class \code{mirvo_table} with the columns of the
#'   CSV file (T is \code{Inf} for the asymptotic rows); it keeps the table
#'   file's text for \code{\link{pvalue}}.
#' @examples
#' tab <- mirvo_table(mirvo_design(unrestricted = "constant"), dims = 1:2,
#'                    T = c(50, 100, 200, 400), N = 2000, threads = 2)
#' head(tab)
#' @export
mirvo_table <- function(design, dims = 1:6, T = c(50, 100, 200, 400, 800), N = 100000, out = NULL,
                        threads = NULL, statistic = c("both", "trace", "maxeig")) {
  statistic <- match.arg(statistic)
  stopifnot(inherits(design, "mirvo_design"))
  grid_dims <- whole_numbers(dims, "dims", 1, 17)
  grid_T <- whole_numbers(T, "T", 2, 800)
  N <- whole_number(N, "N", 1, 1000000)
  job <- job_of(design, own_or(design$dims, NULL, max(1L, length(design$unrestricted))), 400, N)
  prefix <- if (is.null(out)) "" else {
    if (!is.character(out) || length(out) != 1 || is.na(out) || !nzchar(out)) {
      stop("out must be one file name prefix", call. = FALSE)
    }
    normalizePath(out, mustWork = FALSE)
  }
  made <- .mirvo_table(job, grid_dims, grid_T, thread_count(threads), prefix, statistic)
  for (line in made$notes) warning(line, call. = FALSE)
  table_of_csv(made$csv, .mirvo_table_handle(made$json))
}

#' Read a table that \command{mirvo table} wrote
#'
#' Reads PREFIX.table.json (checked as \command{mirvo pvalue} checks it; a
#' damaged file is refused saying what is wrong), or PREFIX.table.csv. Only
#' a table read from its .json file gives p-values.
#'
#' @param path PREFIX.table.json, PREFIX.table.csv, or PREFIX.
#' @return A data frame of class \code{mirvo_table}, as \code{\link{mirvo_table}}
#'   gives it.
#' @examples
#' prefix <- file.path(tempdir(), "C")
#' tab <- mirvo_table(mirvo_design(unrestricted = "constant"), dims = 1,
#'                    T = c(50, 100, 200, 400), N = 2000, out = prefix, threads = 2)
#' identical(read_table(prefix)$value, tab$value)
#' @export
read_table <- function(path) {
  if (!is.character(path) || length(path) != 1 || is.na(path)) stop("path must be one file name", call. = FALSE)
  if (!grepl("\\.(json|csv)$", path, ignore.case = TRUE)) path <- paste0(path, ".table.json")
  text <- read_outside_file(path, TableFileLimit)
  if (grepl("\\.csv$", path, ignore.case = TRUE)) return(table_of_csv(text, NULL))
  handle <- tryCatch(.mirvo_table_handle(text),
                     error = function(e) stop(sprintf("%s: %s", path, conditionMessage(e)), call. = FALSE))
  table_of_csv(.mirvo_table_csv(handle), handle)
}

table_handle_of <- function(table) {
  if (is.character(table)) return(attr(read_table(table), "mirvo_table"))
  handle <- attr(table, "mirvo_table")
  if (is.null(handle)) {
    stop("the table holds no table file (it was read from a CSV file): give PREFIX.table.json, or a table from mirvo_table() or read_table() of a .json file",
         call. = FALSE)
  }
  handle
}

#' p-values from a table
#'
#' The p-value of each observed statistic for its p-r, with its Monte Carlo
#' standard error and the way it was found, as \command{mirvo pvalue} gives
#' them. \code{stat} and \code{dims} are recycled to a common length.
#'
#' @param table a table of \code{\link{mirvo_table}} or \code{\link{read_table}},
#'   or the path of PREFIX.table.json (or PREFIX).
#' @param stat observed statistics.
#' @param dims p-r of each statistic.
#' @param T the sample length, \code{Inf} (the default) for the asymptotic
#'   distribution: the one to use for statistics computed from data.
#' @param statistic \code{"trace"} or \code{"maxeig"}: whose distribution.
#' @return A data frame of \code{stat}, \code{dims}, \code{p}, \code{se}
#'   and \code{method}.
#' @examples
#' tab <- mirvo_table(mirvo_design(unrestricted = "constant"), dims = 1:2,
#'                    T = c(50, 100, 200, 400), N = 2000, threads = 2)
#' pvalue(tab, c(3.84, 12.5), dims = c(1, 2))
#' @export
pvalue <- function(table, stat, dims, T = Inf, statistic = c("trace", "maxeig")) {
  statistic <- match.arg(statistic)
  handle <- table_handle_of(table)
  if (!is.numeric(stat) || length(stat) == 0 || anyNA(stat)) stop("stat must be numbers, none missing", call. = FALSE)
  if (!is.numeric(dims) || length(dims) == 0 || anyNA(dims) || any(dims != round(dims))) {
    stop("dims must be whole numbers", call. = FALSE)
  }
  if (!is.numeric(T) || length(T) != 1 || is.na(T)) stop("T must be one number, or Inf", call. = FALSE)
  n <- max(length(stat), length(dims))
  stat <- rep_len(as.numeric(stat), n)
  dims <- rep_len(as.integer(dims), n)
  p <- se <- numeric(n)
  method <- character(n)
  for (d in unique(dims)) {
    at <- which(dims == d)
    answer <- .mirvo_pvalue(handle, stat[at], d, T, statistic)
    p[at] <- answer$p
    se[at] <- answer$se
    method[at] <- answer$method
  }
  data.frame(stat = stat, dims = dims, p = p, se = se, method = method, stringsAsFactors = FALSE)
}
