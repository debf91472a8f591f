thread_count <- function(threads) {
  if (is.null(threads)) return(0L)
  whole_number(threads, "threads", 1, 256)
}

#' Simulated values of the trace statistic
#'
#' The N simulated values of the statistic for p-r = \code{dims} and sample
#' length \code{T}: the values that the value file ERASE.ME holds after
#' \command{mirvo run} of the same job, each read back as a single-precision
#' number, here as doubles. Runs on every core (or \code{threads}); R's own
#' random number stream is not touched, and an interrupt (Ctrl+C, Esc in
#' the GUI) stops the simulation within a fraction of a second.
#'
#' @param object a \code{\link{mirvo_design}}.
#' @param nsim the number of values, another name for \code{N}.
#' @param seed not used: the design's random start (fixed, or from the
#'   clock) decides the values; give \code{NULL}.
#' @param dims,T,N p-r, sample length and repetitions (default: the
#'   design's own, else 1, 400 and 10000).
#' @param threads the number of threads (default: MIRVO_THREADS, else every
#'   core).
#' @param ... not used.
#' @return A numeric vector of N values.
#' @examples
#' d <- mirvo_design(unrestricted = "constant")
#' x <- simulate(d, dims = 2, T = 100, N = 500, threads = 2)
#' summary(x)
#' @importFrom stats simulate
#' @export
simulate.mirvo_design <- function(object, nsim = NULL, seed = NULL, dims = NULL, T = NULL, N = NULL,
                                  threads = NULL, ...) {
  if (!is.null(seed)) {
    stop("seed is not used: the design's random start decides the values (fixed_start in mirvo_design)",
         call. = FALSE)
  }
  if (!is.null(nsim) && !is.null(N) && nsim != N) stop("give N or nsim, not both", call. = FALSE)
  job <- job_of(object, own_or(dims, object$dims, 1), own_or(T, object$T, 400),
                own_or(own_or(N, nsim, NULL), object$N, 10000))
  .mirvo_simulate(job, thread_count(threads))
}

#' Summary of a job: what its result file holds
#'
#' Mean, variance (divisor N), twice the standard error of the mean and the
#' quantiles at the 25 probabilities of the result file NAME.OUT of
#' \command{mirvo run} of the same job (there rounded to three decimals).
#'
#' @inheritParams simulate.mirvo_design
#' @return A list with \code{mean}, \code{variance}, \code{mean_se2} and a
#'   data frame \code{quantiles} of \code{prob} and \code{value} (NA where
#'   the result file shows a star).
#' @examples
#' mirvo_summary(mirvo_design(), dims = 1, T = 50, N = 1000, threads = 2)$mean
#' @export
mirvo_summary <- function(object, dims = NULL, T = NULL, N = NULL, threads = NULL) {
  job <- job_of(object, own_or(dims, object$dims, 1), own_or(T, object$T, 400), own_or(N, object$N, 10000))
  s <- .mirvo_summarize(job, thread_count(threads))
  quantiles <- s$quantiles
  quantiles[quantiles < 0] <- NA_real_
  s$quantiles <- data.frame(prob = s$probs, value = quantiles)
  s$probs <- NULL
  s
}
