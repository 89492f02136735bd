// The fixture's main page script: marks the page as started so tests can tell a loaded module.
document.getElementById('root').textContent = 'fixture main page';
window.__fixtureStarted = true;
